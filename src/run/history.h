#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/replace.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "run/history_lines.h"

namespace glimvor::run {

// How long a run waits for another to let go of the history's lock.
inline constexpr std::chrono::seconds kHistoryLockWait{10};

// What became of the history, or would: as of a bulletin, and whether the
// lock was still held by another after kHistoryLockWait (a Failed result
// without a problem).
struct HistoryResult {
  bulletin::ReplaceResult result{bulletin::ReplaceOutcome::Failed, {}};
  bool lockTimedOut = false;
};

// The history `name`, held for one run. It is found and opened as an input
// (its name walked as the bulletins' are, judged by an input's rule), locked
// exclusively, looked up again as a file to replace and checked to be the
// file locked, and read: all of it once more, a few times, where another run
// replaced it meanwhile. The lock is held until the history is destroyed, so
// that the file keep() renames over is the one whose lines were read.
class History {
 public:
  // `runAt` dates the run, in seconds since the epoch: no usable line is later.
  History(platform::FileSystem& files, const platform::Clock& clock, std::string name, std::int64_t runAt);

  // What was read: empty for a history that is missing or could not be read.
  const HistoryLines& lines() const { return lines_; }

  // Replaces the history with the lines kept and `line` (one line, ending in
  // a line feed) in one step, or creates it where it was missing; leaves a
  // read-only one alone; tells a failure, the one found on opening included.
  HistoryResult keep(std::string_view line);

 private:
  // One try at opening, locking and reading; nothing more to do when it sets `settled_`.
  bool take();
  // take() until it holds, a few times at most.
  void takeHeld();
  HistoryResult writeOnce(std::string_view line);

  platform::FileSystem& files_;
  const platform::Clock& clock_;
  std::string name_;
  std::int64_t runAt_;
  platform::OpenedInput input_;
  platform::Obtained<platform::ReplaceTarget> target_;
  HistoryLines lines_;
  std::optional<HistoryResult> settled_;  // a failure, or a history to leave alone, found by take()
};

// What a run would do with the history `name`, by the same rules, found by
// looking and reading alone: nothing is locked, created or changed.
struct HistoryForecast {
  HistoryResult result;
  std::string path;  // the history as the system names it; empty when unknown
  HistoryLines lines;
  std::vector<platform::Writer> writers;  // who besides root and the run could have written it
};
HistoryForecast forecastHistory(platform::FileSystem& files, std::string_view name, std::int64_t runAt);

}  // namespace glimvor::run
