/*
 * Declares the Process that acts on the running process and keeps its identity between calls.
 */
#pragma once

#include "platform/process.h"

namespace glimvor::platform {

// The running process itself.
class PosixProcess final : public Process {
 public:
  std::error_code enterDirectory(std::string_view directory) override;
  std::string takeFolderOwnersRights() override;
  RunIdentity identity() const override;

 private:
  RunIdentity identity_;
};

}  // namespace glimvor::platform
