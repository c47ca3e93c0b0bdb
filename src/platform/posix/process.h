#pragma once

#include "platform/process.h"

namespace glimvor::platform {

// The running process itself.
class PosixProcess final : public Process {
 public:
  // Takes the rights `decideRights` chose for `directory` (rights.cpp, with the
  // system calls); the problem when the run must stop.
  Problem takeDirectoryOwnersRights(const RunDirectory& directory) override;
  RunIdentity identity() const override;
  // Through the signal handling of signal_cleanup.h.
  void tellWhenStopped(std::string_view before, std::string_view after) override;

 private:
  RunIdentity identity_;
};

}  // namespace glimvor::platform
