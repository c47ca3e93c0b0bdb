#pragma once

#include "platform/file_system.h"

namespace glimvor::platform {

// The real file system. Every name is walked from the current folder one part
// at a time through descriptors (see walk.h), and what is opened is
// checked to be the very file the walk found.
class PosixFileSystem final : public FileSystem {
 public:
  RunFolder enterRunFolder(const std::optional<std::string>& named) override;
  OpenedInput openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) override;
  Obtained<ReplaceTarget> findReplaceTarget(std::string_view name) override;

 private:
  std::string runFolderPath_ = ".";
  std::vector<Writer> runFolderWriters_;  // carried to the run folder
};

}  // namespace glimvor::platform
