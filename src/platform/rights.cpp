#include "platform/rights.h"

namespace glimvor::platform {

RightsDecision decideRights(const RunDirectory& directory, bool root, bool ownerHasAccount, unsigned overflow) {
  RightsDecision decision;
  if (!root) return decision;
  if (directory.owner == 0) {
    if (directory.writers.empty()) return {RightsChoice::StayRoot, {}};
    decision.choice = RightsChoice::Refuse;
    decision.problem = Problem::of(Problem::Kind::RootInOpenDirectory, directory.writers.front());
  } else if (!ownerHasAccount || directory.owner == overflow) {
    // The overflow id may have an account (nobody), but it also stands for
    // every owner the kernel cannot map: whose rights those are is unknown.
    decision.choice = RightsChoice::Refuse;
    const Problem::Kind kind = directory.owner == overflow ? Problem::Kind::OverflowOwner : Problem::Kind::NoAccount;
    decision.problem = Problem::of(kind, OwnedBy{directory.owner, {}});
  } else {
    return {RightsChoice::TakeOwner, {}};
  }
  decision.problem.where = directory.path;
  return decision;
}

}  // namespace glimvor::platform
