#pragma once

#include "platform/file_system.h"

namespace glimvor::platform {

// Whose rights a run takes, from the folder it works in. Run by root:
//   - in a folder of root's that no one else can write, reached through no
//     folder that others can write, it stays root;
//   - in a folder of a user with an account, it takes that user's rights
//     (groups from the account, then group and user id) before it opens
//     anything, and what was carried to the folder stays carried;
//   - anywhere else it stops: root cannot act for "whoever can write it", an
//     owner without an account has no groups to take, and the overflow id of
//     a user namespace, with an account or not, stands for unmapped owners
//     too. Never the folder's group.
// Anyone else keeps the rights it was started with.
enum class RightsChoice { KeepOwn, StayRoot, TakeOwner, Refuse };

struct RightsDecision {
  RightsChoice choice = RightsChoice::KeepOwn;
  Problem problem;  // Refuse: why
};

// The choice for `folder`, for a run by root or not (`root`); `ownerHasAccount`
// tells whether the folder's owner has an account, `overflowUser` is the id
// the kernel shows for an owner it cannot map.
RightsDecision decideRights(const RunFolder& folder, bool root, bool ownerHasAccount, unsigned overflowUser);

}  // namespace glimvor::platform
