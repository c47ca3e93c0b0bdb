#pragma once

#include "platform/file_system.h"

namespace glimvor::platform {

// The real file system. Every name is walked from the current directory one part
// at a time through descriptors (see walk.h), and what is opened is
// checked to be the very file the walk found.
class PosixFileSystem final : public FileSystem {
 public:
  RunDirectory enterRunDirectory(const std::optional<std::string>& named) override;
  OpenedInput openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) override;
  ProblemOr<ReplaceTarget> findReplaceTarget(std::string_view name) override;

 private:
  std::string runDirectoryPath_ = ".";
  std::vector<Writer> runDirectoryWriters_;  // carried to the run directory
};

}  // namespace glimvor::platform
