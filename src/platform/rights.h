#pragma once

#include "platform/file_system.h"

namespace glimvor::platform {

// Whose rights a run takes, from the directory it works in. Run by root:
//   - in a directory of root's that no one else can write, reached through no
//     directory that others can write, it stays root;
//   - in a directory of a user with an account, it takes that user's rights
//     (groups from the account, then group and user id) before it opens
//     anything, and what was carried to the directory stays carried;
//   - anywhere else it stops: root cannot act for "whoever can write it", an
//     owner without an account has no groups to take, and the overflow id of
//     a user namespace, with an account or not, stands for unmapped owners
//     too. Never the directory's group.
// Anyone else keeps the rights it was started with.
enum class RightsChoice { KeepOwn, StayRoot, TakeOwner, Refuse };

struct RightsDecision {
  RightsChoice choice = RightsChoice::KeepOwn;
  Problem problem;  // Refuse: why
};

// The choice for `directory`, for a run by root or not (`root`); `ownerHasAccount`
// tells whether the directory's owner has an account, `overflowUser` is the id
// the kernel shows for an owner it cannot map.
RightsDecision decideRights(const RunDirectory& directory, bool root, bool ownerHasAccount, unsigned overflowUser);

}  // namespace glimvor::platform
