#include "run/history.h"

#include <random>
#include <utility>

namespace glimvor::run {
namespace {

using platform::Problem;

HistoryResult failed(Problem problem) { return {{bulletin::ReplaceOutcome::Failed, std::move(problem)}}; }

bool swapped(const Problem& problem) { return problem.kind == Problem::Kind::Swapped; }

// A random pause of the length the bulletins' retries take, so that runs started together draw apart.
void pauseBriefly(const platform::Clock& clock) {
  static thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> pause(
      std::chrono::microseconds(bulletin::kShortestRetryPause).count(),
      std::chrono::microseconds(bulletin::kLongestRetryPause).count() - 1);
  clock.pause(std::chrono::microseconds(pause(random)));
}

// Waits for the lock on `file` for at most kHistoryLockWait: true once it is
// held, false with `error` unset when another kept it that long.
bool lockWithin(platform::InputFile& file, const platform::Clock& clock, std::error_code& error) {
  const auto start = clock.now();
  for (;;) {
    error = file.tryLockExclusively();
    if (error != std::errc::resource_unavailable_try_again) return !error;
    if (clock.now() - start >= kHistoryLockWait) {
      error.clear();
      return false;
    }
    pauseBriefly(clock);
  }
}

// The target found for the history the input opened (none where it is
// missing) and the input itself, judged together: the same file under the
// name as the lock is taken, or Swapped.
Problem lookedAtTogether(const platform::OpenedInput& input,
                         const platform::Obtained<platform::ReplaceTarget>& target) {
  if (target.problem) return target.problem;
  const bool stillSame = input.file ? target.value->exists() && input.file->unchangedSinceOpen()
                                    : !target.value->exists();
  return stillSame ? Problem() : Problem::of(Problem::Kind::Swapped);
}

}  // namespace

History::History(platform::FileSystem& files, const platform::Clock& clock, std::string name, std::int64_t runAt)
    : files_(files), clock_(clock), name_(std::move(name)), runAt_(runAt) {
  takeHeld();
}

void History::takeHeld() {
  for (int attempt = 1; !take(); ++attempt) {
    if (attempt == bulletin::kReplaceAttempts) {
      settled_ = failed(Problem::of(Problem::Kind::Swapped));
      settled_->result.problem.where = name_;
      return;
    }
    pauseBriefly(clock_);
  }
}

bool History::take() {
  input_ = files_.openForReading(name_, {});
  target_ = {};
  lines_ = {};
  settled_.reset();
  if (input_.problem.kind == Problem::Kind::Missing) {
    input_ = {};
  } else if (swapped(input_.problem)) {
    return false;
  } else if (input_.problem) {
    settled_ = failed(std::move(input_.problem));
    return true;
  } else {
    std::error_code error;
    if (!lockWithin(*input_.file, clock_, error)) {
      settled_ = failed(Problem::failure(error, input_.path));
      settled_->lockTimedOut = !error;
      return true;
    }
  }
  target_ = files_.findReplaceTarget(name_);
  Problem problem = lookedAtTogether(input_, target_);
  if (swapped(problem)) return false;
  if (problem) {
    settled_ = failed(std::move(problem));
    return true;
  }
  if (input_.file) {
    if (const std::error_code error = readHistory(*input_.file, runAt_, lines_)) {
      settled_ = failed(Problem::failure(error, input_.path));
      return true;
    }
    // A read-only history, like a read-only bulletin, is meant to stay.
    if (target_.value->readOnly()) settled_ = HistoryResult{{bulletin::ReplaceOutcome::LeftReadOnly, {}, true}};
  }
  return true;
}

HistoryResult History::writeOnce(std::string_view line) {
  platform::Obtained<platform::Replacement> created = target_.value->createReplacement();
  const bool existed = target_.value->exists();
  if (created.problem) return {{bulletin::ReplaceOutcome::Failed, std::move(created.problem), existed}};
  Problem problem = created.value->write(lines_.kept);
  if (!problem) problem = created.value->write(line);
  if (!problem) problem = created.value->commit();
  if (problem) return {{bulletin::ReplaceOutcome::Failed, std::move(problem), existed}};
  return {{bulletin::ReplaceOutcome::Replaced, {}, existed}};
}

HistoryResult History::keep(std::string_view line) {
  for (int attempt = 1;; ++attempt) {
    if (settled_) return *settled_;
    HistoryResult result = writeOnce(line);
    if (!swapped(result.result.problem) || attempt == bulletin::kReplaceAttempts) return result;
    // Another program put a file under the name without the lock: its lines are read too.
    pauseBriefly(clock_);
    takeHeld();
  }
}

HistoryForecast forecastHistory(platform::FileSystem& files, std::string_view name, std::int64_t runAt) {
  HistoryForecast forecast;
  platform::OpenedInput input = files.openForReading(name, {});
  if (input.problem && input.problem.kind != Problem::Kind::Missing) {
    forecast.result = failed(std::move(input.problem));
    return forecast;
  }
  if (input.file) {
    forecast.writers = input.writers;
    if (const std::error_code error = readHistory(*input.file, runAt, forecast.lines)) {
      forecast.result = failed(Problem::failure(error, input.path));
      return forecast;
    }
  }
  const bulletin::ReplaceForecast replace = bulletin::forecastBulletin(files, name);
  forecast.result.result = replace.result;
  forecast.path = replace.path;
  return forecast;
}

}  // namespace glimvor::run
