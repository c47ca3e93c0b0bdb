#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace glimvor::platform {

// A process for tests: it only notes each directory it was asked to enter,
// and refuses with `failure` when one is set, and each time the rights were
// asked for, answering with `rightsProblem`.
class MemoryProcess final : public Process {
 public:
  std::vector<std::string> directoriesEntered;
  std::error_code failure;
  int rightsTaken = 0;        // how often the folder owner's rights were asked for
  std::string rightsProblem;  // what taking them reports
  RunIdentity acting{RunIdentity::Why::OwnRights, 1000, "bbs", "/srv/bbs"};  // what identity() answers

  std::error_code enterDirectory(std::string_view directory) override {
    if (failure) return failure;
    directoriesEntered.emplace_back(directory);
    return {};
  }
  std::string takeFolderOwnersRights() override {
    ++rightsTaken;
    return rightsProblem;
  }
  RunIdentity identity() const override { return acting; }
};

}  // namespace glimvor::platform
