#include "platform/posix/process.h"

#include "platform/posix/rights.h"
#include "platform/posix/signal_cleanup.h"

namespace glimvor::platform {

// The account's name is looked up only when asked (a dry run, a message).
RunIdentity PosixProcess::identity() const {
  RunIdentity identity = identity_;
  identity.account = accountName(identity.user);
  return identity;
}

void PosixProcess::tellWhenStopped(std::string_view before, std::string_view after) {
  setStopLine(before, after);
}

}  // namespace glimvor::platform
