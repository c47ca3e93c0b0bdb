#include "bulletin/replace.h"

#include <utility>

namespace glimvor::bulletin {
namespace {

ReplaceResult failed(std::error_code error) {
  return {ReplaceOutcome::Failed, platform::Problem::of(platform::Problem::Kind::Failed, error)};
}

// The policy where a name cannot be used, or a bulletin is meant to stay;
// nothing when the replacement may be tried. The run and the dry run both
// start here, so that they never disagree.
std::optional<ReplaceResult> beforeReplacing(const platform::FoundTarget& found) {
  if (found.problem) return ReplaceResult{ReplaceOutcome::Failed, found.problem};
  // A sysop who takes every write bit off a bulletin means it to stay as it is.
  if (found.target->readOnly()) return ReplaceResult{ReplaceOutcome::LeftReadOnly, {}};
  return std::nullopt;
}

// The errors by which a folder will not take a new file: no right to, or a
// read-only file system.
bool refusesNewFile(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// A folder that will not take the new file, for `why`. Without an old
// bulletin the BBS then shows none: a failure all the same, told as any other.
ReplaceResult refusedByFolder(const platform::ReplaceTarget& target, std::error_code why) {
  if (!target.exists()) {
    return {ReplaceOutcome::NotCreated, platform::Problem::of(platform::Problem::Kind::Failed, why)};
  }
  return failed(why);
}

}  // namespace

BulletinNames bulletinNames(const std::optional<std::string>& base) {
  if (!base) return {};
  return {*base + ".ANS", *base + ".ASC"};
}

ReplaceResult replaceBulletin(platform::FileSystem& files, std::string_view name, std::string_view bytes) {
  const platform::FoundTarget found = files.findReplaceTarget(name);
  if (const std::optional<ReplaceResult> early = beforeReplacing(found)) return *early;
  const platform::CreatedReplacement created = found.target->createReplacement();
  if (created.error) {
    return refusesNewFile(created.error) ? refusedByFolder(*found.target, created.error) : failed(created.error);
  }
  std::error_code error = created.replacement->write(bytes);
  if (!error) error = created.replacement->commit();
  if (error) return failed(error);
  return {ReplaceOutcome::Replaced, {}};
}

ReplaceForecast forecastBulletin(platform::FileSystem& files, std::string_view name) {
  const platform::FoundTarget found = files.findReplaceTarget(name);
  ReplaceForecast forecast{{ReplaceOutcome::Replaced, {}}, false, {}};
  if (!found.target) {
    forecast.result = *beforeReplacing(found);
    return forecast;
  }
  const platform::ReplacePlan plan = found.target->plan();
  forecast.exists = found.target->exists();
  forecast.path = plan.path;
  if (const std::optional<ReplaceResult> early = beforeReplacing(found)) {
    forecast.result = *early;
  } else if (plan.refusal) {
    forecast.result = refusedByFolder(*found.target, plan.refusal);
  }
  return forecast;
}

std::vector<BulletinFailure> writeBulletins(platform::FileSystem& files, const BulletinPair& bulletins,
                                            const BulletinNames& names) {
  std::vector<BulletinFailure> failures;
  for (const auto& [name, bytes] : {std::pair{&names.ansi, &bulletins.ansi()}, std::pair{&names.plain, &bulletins.plain()}}) {
    ReplaceResult result = replaceBulletin(files, *name, *bytes);
    const bool failed = result.outcome == ReplaceOutcome::Failed || result.outcome == ReplaceOutcome::NotCreated;
    if (failed) failures.push_back({*name, std::move(result.problem)});
  }
  return failures;
}

}  // namespace glimvor::bulletin
