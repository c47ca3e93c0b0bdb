#pragma once

#include "platform/process.h"

namespace glimvor::platform {

// The running process itself.
class PosixProcess final : public Process {
 public:
  Problem takeFolderOwnersRights(const RunFolder& folder) override;
  RunIdentity identity() const override;

 private:
  RunIdentity identity_;
};

}  // namespace glimvor::platform
