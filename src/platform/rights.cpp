#include "platform/rights.h"

namespace glimvor::platform {

RightsDecision decideRights(const RunFolder& folder, bool root, bool ownerHasAccount, unsigned overflow) {
  RightsDecision decision;
  if (!root) return decision;
  if (folder.owner == 0) {
    if (folder.writers.empty()) return {RightsChoice::StayRoot, {}};
    decision.choice = RightsChoice::Refuse;
    decision.problem = Problem::of(Problem::Kind::RootInOpenFolder);
    decision.problem.writer = folder.writers.front();
  } else if (!ownerHasAccount || folder.owner == overflow) {
    decision.choice = RightsChoice::Refuse;
    decision.problem = Problem::of(Problem::Kind::NoAccount);
    decision.problem.linkOwner = folder.owner;
  } else {
    return {RightsChoice::TakeOwner, {}};
  }
  decision.problem.where = folder.path;
  return decision;
}

}  // namespace glimvor::platform
