#include "bulletin/replace.h"

#include <utility>

namespace glimvor::bulletin {
namespace {

ReplaceResult failed(std::error_code error) {
  return {ReplaceOutcome::Failed, platform::AccessProblem::of(platform::AccessProblem::Kind::Failed, error)};
}

}  // namespace

ReplaceResult replaceBulletin(platform::FileSystem& files, std::string_view name, std::string_view bytes) {
  const platform::FoundTarget found = files.findReplaceTarget(name);
  if (found.problem) return {ReplaceOutcome::Failed, found.problem};
  // A sysop who takes every write bit off a bulletin means it to stay as it is.
  if (found.target->readOnly()) return {ReplaceOutcome::LeftReadOnly, {}};
  const platform::CreatedReplacement created = found.target->createReplacement();
  // Also where there is no bulletin yet: a folder that takes no new file
  // leaves the BBS without one, which the sysop must hear of.
  if (created.error) return failed(created.error);
  std::error_code error = created.replacement->write(bytes);
  if (!error) error = created.replacement->commit();
  if (error) return failed(error);
  return {ReplaceOutcome::Replaced, {}};
}

std::vector<BulletinFailure> writeBulletins(platform::FileSystem& files, const BulletinPair& bulletins) {
  std::vector<BulletinFailure> failures;
  for (const auto& [name, bytes] : {std::pair{kAnsiBulletinName, &bulletins.ansi()},
                                    std::pair{kPlainBulletinName, &bulletins.plain()}}) {
    ReplaceResult result = replaceBulletin(files, name, *bytes);
    if (result.outcome == ReplaceOutcome::Failed) failures.push_back({name, std::move(result.problem)});
  }
  return failures;
}

}  // namespace glimvor::bulletin
