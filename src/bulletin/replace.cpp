#include "bulletin/replace.h"

#include <random>
#include <utility>

#include "platform/cp437.h"

namespace glimvor::bulletin {
namespace {

// The policy where a name cannot be used, or a bulletin is meant to stay;
// nothing when the replacement may be tried. The run and the dry run both
// start here, so that they never disagree.
std::optional<ReplaceResult> beforeReplacing(const platform::Obtained<platform::ReplaceTarget>& found) {
  if (found.problem) return ReplaceResult{ReplaceOutcome::Failed, found.problem};
  // A sysop who takes every write bit off a bulletin means it to stay as it is.
  if (found.value->readOnly()) return ReplaceResult{ReplaceOutcome::LeftReadOnly, {}, true};
  return std::nullopt;
}

// One try: the look, the new file from what it found, the write and the rename.
ReplaceResult replaceOnce(platform::FileSystem& files, std::string_view name, std::string_view bytes) {
  const platform::Obtained<platform::ReplaceTarget> found = files.findReplaceTarget(name);
  if (const std::optional<ReplaceResult> early = beforeReplacing(found)) return *early;
  platform::Obtained<platform::Replacement> created = found.value->createReplacement();
  const bool existed = found.value->exists();
  // A folder that refuses the new file fails it like any other error: without
  // an old bulletin the BBS then shows none.
  if (created.problem) return {ReplaceOutcome::Failed, std::move(created.problem), existed};
  platform::Problem problem = created.value->write(bytes);
  if (!problem) problem = created.value->commit();
  if (problem) return {ReplaceOutcome::Failed, std::move(problem), existed};
  return {ReplaceOutcome::Replaced, {}, existed};
}

}  // namespace

BulletinNames bulletinNames(const std::optional<std::string>& base) {
  if (!base) return {};
  return {*base + ".ANS", *base + ".ASC", *base + ".HTM"};
}

std::string_view withoutBulletinExtension(std::string_view base) {
  for (const std::string_view name : {kAnsiBulletinName, kPlainBulletinName}) {
    const std::string_view extension = name.substr(name.rfind('.'));
    if (base.size() < extension.size()) continue;
    // Matched as the walk matches a name without regard to case.
    if (platform::cp437::sameIgnoringCase(base.substr(base.size() - extension.size()), extension)) {
      return base.substr(0, base.size() - extension.size());
    }
  }
  return base;
}

ReplaceResult replaceBulletin(platform::FileSystem& files, const platform::Clock& clock, std::string_view name,
                              std::string_view bytes) {
  std::optional<std::minstd_rand> random;  // seeded only when it is needed
  std::uniform_int_distribution<std::chrono::microseconds::rep> pause(
      std::chrono::microseconds(kShortestRetryPause).count(), std::chrono::microseconds(kLongestRetryPause).count() - 1);
  for (int attempt = 1;; ++attempt) {
    ReplaceResult result = replaceOnce(files, name, bytes);
    if (result.problem.kind != platform::Problem::Kind::Swapped || attempt == kReplaceAttempts) return result;
    if (!random) random.emplace(std::random_device{}());
    clock.pause(std::chrono::microseconds(pause(*random)));
  }
}

ReplaceForecast forecastBulletin(platform::FileSystem& files, std::string_view name) {
  const platform::Obtained<platform::ReplaceTarget> found = files.findReplaceTarget(name);
  ReplaceForecast forecast{{ReplaceOutcome::Replaced, {}}, {}};
  if (!found.value) {
    forecast.result = *beforeReplacing(found);
    return forecast;
  }
  platform::ReplacePlan plan = found.value->plan();
  forecast.result.existed = found.value->exists();
  forecast.path = plan.path;
  if (const std::optional<ReplaceResult> early = beforeReplacing(found)) {
    forecast.result = *early;
  } else if (plan.refusal) {
    forecast.result = {ReplaceOutcome::Failed, std::move(plan.refusal), forecast.result.existed};
  }
  return forecast;
}

std::vector<BulletinWritten> writeBulletins(platform::FileSystem& files, const platform::Clock& clock,
                                            const BulletinPair& bulletins, const BulletinNames& names,
                                            std::optional<std::string_view> page, const AfterEachWrite& afterEach) {
  std::vector<std::string_view> order = {names.ansi, names.plain};
  std::vector<std::string_view> contents = {bulletins.ansi(), bulletins.plain()};
  if (page) {
    order.push_back(names.page);
    contents.push_back(*page);
  }
  std::vector<BulletinWritten> written;
  for (std::size_t i = 0; i < order.size(); ++i) {
    written.push_back({std::string(order[i]), replaceBulletin(files, clock, order[i], contents[i])});
    if (afterEach) afterEach(written, std::span(order).subspan(i + 1));
  }
  return written;
}

}  // namespace glimvor::bulletin
