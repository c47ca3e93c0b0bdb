/*
 * Settles whose rights the process works with and records the outcome, which identity() then hands
 * out.
 */
#include "platform/posix_process.h"

#include <unistd.h>


#include "platform/rights.h"

namespace glimvor::platform {

AccessProblem PosixProcess::takeFolderOwnersRights(const RunFolder& folder) {
  // Asked before the rights change: afterwards the effective user may be the folder's owner, and a
  // start as root could no longer be told.
  const bool root = ::geteuid() == 0;
  AccessProblem problem = platform::takeFolderOwnersRights(folder);
  identity_.user = static_cast<unsigned>(::geteuid());
  identity_.why = !root ? RunIdentity::Why::OwnRights
                        : (identity_.user == 0 ? RunIdentity::Why::StayedRoot : RunIdentity::Why::FolderOwner);
  identity_.account = accountName(identity_.user);
  identity_.folder = folder.path;
  return problem;
}

RunIdentity PosixProcess::identity() const { return identity_; }

}  // namespace glimvor::platform
