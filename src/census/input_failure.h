#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace glimvor::census {

// A file last modified this short a time before its read ended may be in the
// middle of a rewrite: a BBS that truncates its user file and then fills it
// again leaves it empty for a moment. Such a read counts only beside another
// that gives the same, begun at least this long after it ended; an older
// file's read stands alone and costs no wait. Between reads of a file that
// changed, the run waits this long too.
inline constexpr std::chrono::milliseconds kSettleTime{250};

// How long a file that never holds still (a busy BBS writing it, a lock that
// stays) is watched before the run gives up on it.
inline constexpr std::chrono::seconds kWatchLimit{10};

// What a look at a file just read to its end found.
enum class AfterRead {
  Settled,  // unchanged since open, and last modified at least kSettleTime before
  Recent,   // unchanged since open, but modified just before: it needs a like read later
  Changed,  // it changed while being read
  Locked,   // another process holds a write lock on part of it: caught in a change
};

// Judges a read of `file` just made to its end. The age is asked before the
// check that the file is unchanged: a run held between the two (a busy
// machine) would otherwise take the time it was held for the age of a
// version that may already be gone. An empty file is what a truncation
// leaves before the refill, and while the kernel is still truncating, a look
// finds the new size beside the old file's times: its age tells nothing. So
// an empty file is watched instead, still open, for kSettleTime on `clock`,
// and holds still only when nothing changed it meanwhile.
inline AfterRead lookAfterRead(platform::InputFile& file, const platform::Clock& clock) {
  if (file.lockedForWriting()) return AfterRead::Locked;
  const std::chrono::nanoseconds age = file.sinceModified();
  if (!file.unchangedSinceOpen()) return AfterRead::Changed;
  if (file.sizeAtOpen() == 0) {
    clock.pause(kSettleTime);
    if (file.lockedForWriting()) return AfterRead::Locked;
    return file.unchangedSinceOpen() ? AfterRead::Settled : AfterRead::Changed;
  }
  return age < kSettleTime ? AfterRead::Recent : AfterRead::Settled;
}

// Why an input cannot be used. Counting from a file that could not be read
// whole would publish a false bulletin, so any of these stops the run.
struct InputFailure {
  enum class Kind {
    None,
    CannotOpen,      // `access` says why
    ReadError,       // `error` says why
    KeptChanging,    // no read held still for `watched`
    StayedLocked,    // the same, and at the last look another process held a write lock on it
    TooManyRecords,  // more whole records than the bulletin can show
    Utf16,           // a text in UTF-16, which the program does not read
  };
  Kind kind = Kind::None;
  std::string path;  // the name as it was tried
  platform::Problem access;
  std::error_code error;
  std::chrono::nanoseconds watched{};  // KeptChanging, StayedLocked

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

// Whether a problem an input's open found ends its reading: every one but a
// name replaced between the lookup and the open, which is a change, read again.
inline bool endsReading(const platform::Problem& problem) {
  return problem && problem.kind != platform::Problem::Kind::Swapped;
}

// Reads the input `path` until it holds still, leaving in `content` what the
// accepted read gave: a read of a settled file at once, else one that gives
// the same size and the same `content` as the read before it, whatever the
// file's times did in between (an empty file only once it was watched to hold
// still, see lookAfterRead); reads are kSettleTime apart and go on for up to
// kWatchLimit on `clock`. `open(attempt)` gives the file, opened afresh
// (counted from 1); one replaced between the lookup and the open counts as
// changed. `readThrough(opened, content)` reads it to its end, giving a
// failure that ends the reading at once, or none. Each file is closed before
// the next is opened. The failure, if any, carries `path`.
template <typename Content, typename Open, typename ReadThrough>
InputFailure readUntilSettled(std::string_view path, const platform::Clock& clock, Content& content, Open open,
                              ReadThrough readThrough) {
  const auto start = clock.now();
  // What an end of the reading carries, and a read that needs a like one: the
  // file's size at open and what the read gave.
  InputFailure done;
  done.path = std::string(path);
  struct Read {
    std::uint64_t size;
    Content content;
  };
  std::optional<Read> recent;
  for (int attempt = 1;; ++attempt) {
    AfterRead look = AfterRead::Changed;
    std::uint64_t size = 0;
    {
      const platform::OpenedInput opened = open(attempt);
      if (endsReading(opened.problem)) return cannotOpen(done.path, opened.problem);
      if (opened.file) {
        InputFailure failure = readThrough(opened, content);
        failure.path = done.path;
        if (failure) return failure;
        look = lookAfterRead(*opened.file, clock);
        size = opened.file->sizeAtOpen();
      }
    }
    if (look == AfterRead::Settled) return done;
    if (look == AfterRead::Recent) {
      if (recent && recent->size == size && recent->content == content) return done;
      recent = Read{size, content};
    } else {
      recent.reset();
    }
    const auto watched = clock.now() - start;
    if (watched >= kWatchLimit) {
      done.kind = look == AfterRead::Locked ? InputFailure::Kind::StayedLocked : InputFailure::Kind::KeptChanging;
      done.watched = watched;
      return done;
    }
    clock.pause(kSettleTime);
  }
}

}  // namespace glimvor::census
