#include "platform/posix/process.h"

#include <unistd.h>

#include "platform/posix/rights.h"

namespace glimvor::platform {

Problem PosixProcess::takeFolderOwnersRights(const RunFolder& folder) {
  const bool root = ::geteuid() == 0;
  Problem problem = platform::takeFolderOwnersRights(folder);
  identity_.user = static_cast<unsigned>(::geteuid());
  identity_.why = !root ? RunIdentity::Why::OwnRights
                        : (identity_.user == 0 ? RunIdentity::Why::StayedRoot : RunIdentity::Why::FolderOwner);
  identity_.folder = folder.path;
  return problem;
}

// The account's name is looked up only when asked (a dry run, a message).
RunIdentity PosixProcess::identity() const {
  RunIdentity identity = identity_;
  identity.account = accountName(identity.user);
  return identity;
}

}  // namespace glimvor::platform
