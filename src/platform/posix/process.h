#pragma once

#include "platform/process.h"

namespace glimvor::platform {

// The running process itself.
class PosixProcess final : public Process {
 public:
  // Takes the rights `decideRights` chose for `folder` (rights.cpp, with the
  // system calls); the problem when the run must stop.
  Problem takeFolderOwnersRights(const RunFolder& folder) override;
  RunIdentity identity() const override;
  // Through the signal handling of signal_cleanup.h.
  void tellWhenStopped(std::string_view before, std::string_view after) override;

 private:
  RunIdentity identity_;
};

}  // namespace glimvor::platform
