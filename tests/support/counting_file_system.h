#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace glimvor::testing {

// Passes every read and write to another file system and counts them, so a
// test can tell whether a run touched any file at all: every read and every
// write starts with one of these two calls. The run directory is only noted, and
// entered with `enterProblem` or as a directory of the running user's.
class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  int calls() const { return calls_; }
  std::vector<std::string> entered;  // each -C directory asked for
  platform::Problem enterProblem;

  platform::RunDirectory enterRunDirectory(const std::optional<std::string>& named) override {
    if (named) entered.push_back(*named);
    platform::RunDirectory directory;
    directory.problem = enterProblem;
    directory.path = named.value_or("/srv/bbs");
    return directory;
  }
  platform::OpenedInput openForReading(std::string_view name, const std::vector<platform::Writer>& carried) override {
    ++calls_;
    return inner_.openForReading(name, carried);
  }
  platform::ProblemOr<platform::ReplaceTarget> findReplaceTarget(std::string_view name) override {
    ++calls_;
    return inner_.findReplaceTarget(name);
  }

 private:
  platform::FileSystem& inner_;
  int calls_ = 0;
};

}  // namespace glimvor::testing
