#include "platform/rights.h"

namespace glimvor::platform {

RightsDecision decideRights(const RunFolder& folder, bool root, bool ownerHasAccount, unsigned overflow) {
  RightsDecision decision;
  if (!root) return decision;
  if (folder.owner == 0) {
    if (folder.writers.empty()) return {RightsChoice::StayRoot, {}};
    decision.choice = RightsChoice::Refuse;
    decision.problem = Problem::of(Problem::Kind::RootInOpenFolder, folder.writers.front());
  } else if (!ownerHasAccount || folder.owner == overflow) {
    // The overflow id may have an account (nobody), but it also stands for
    // every owner the kernel cannot map: whose rights those are is unknown.
    decision.choice = RightsChoice::Refuse;
    const Problem::Kind kind = folder.owner == overflow ? Problem::Kind::OverflowOwner : Problem::Kind::NoAccount;
    decision.problem = Problem::of(kind, OwnedBy{folder.owner, {}});
  } else {
    return {RightsChoice::TakeOwner, {}};
  }
  decision.problem.where = folder.path;
  return decision;
}

}  // namespace glimvor::platform
