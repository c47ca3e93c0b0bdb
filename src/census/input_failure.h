#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace glimvor::census {

// A file that changes while it is read is read again from the start, up to
// this many reads in all.
inline constexpr int kReadAttempts = 3;

// A file last modified this short a time before its read ended may be in the
// middle of a rewrite: a BBS that truncates its user file and then fills it
// again leaves it empty for a moment, and a file that was empty at open and
// still is at the check passes every other test. Such a file is looked at
// again after this long; an older one costs no wait.
inline constexpr std::chrono::milliseconds kSettleTime{250};

// After a read of `file` to its end: whether it is still the file, of the
// size and times, that was opened, and so was read whole and unchanged;
// waits kSettleTime on `clock` first when the file was modified just now.
inline bool readWholeAndUnchanged(platform::InputFile& file, const platform::Clock& clock) {
  if (file.sinceModified() < kSettleTime) clock.pause(kSettleTime);
  return file.unchangedSinceOpen();
}

// Why an input cannot be used. Counting from a file that could not be read
// whole would publish a false bulletin, so any of these stops the run.
struct InputFailure {
  enum class Kind {
    None,
    CannotOpen,      // `access` says why
    ReadError,       // `error` says why
    KeptChanging,    // every one of the kReadAttempts reads saw it change
    TooManyRecords,  // more whole records than the bulletin can show
    Utf16,           // a text in UTF-16, which the program does not read
  };
  Kind kind = Kind::None;
  std::string path;  // the name as it was tried
  platform::Problem access;
  std::error_code error;

  // True when there is a failure.
  explicit operator bool() const { return kind != Kind::None; }
};

// The failure of an input `path` that could not be opened for `problem`.
inline InputFailure cannotOpen(std::string path, const platform::Problem& problem) {
  InputFailure failure;
  failure.kind = InputFailure::Kind::CannotOpen;
  failure.path = std::move(path);
  failure.access = problem;
  return failure;
}

// Reads the input `path` through until one read saw it whole and unchanged,
// in at most kReadAttempts reads: `open(attempt)` gives it, opened afresh
// (counted from 1), and `readThrough(opened)` reads it to its end, giving a
// failure that ends the reading at once, or none. Each file is closed before
// the next is opened. The failure, if any, carries `path`.
template <typename Open, typename ReadThrough>
InputFailure readUntilUnchanged(std::string_view path, const platform::Clock& clock, Open open,
                                ReadThrough readThrough) {
  for (int attempt = 1;; ++attempt) {
    const platform::OpenedInput opened = open(attempt);
    if (opened.problem) return cannotOpen(std::string(path), opened.problem);
    InputFailure failure = readThrough(opened);
    if (!failure && !readWholeAndUnchanged(*opened.file, clock)) {
      if (attempt < kReadAttempts) continue;
      failure.kind = InputFailure::Kind::KeptChanging;
    }
    failure.path = std::string(path);
    return failure;
  }
}

}  // namespace glimvor::census
