#pragma once

#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::census {

// A file that changes while it is read is read again from the start, up to
// this many reads in all.
inline constexpr int kReadAttempts = 3;

// Why an input cannot be used. Counting from a file that could not be read
// whole would publish a false bulletin, so any of these stops the run.
struct InputFailure {
  enum class Kind {
    None,
    CannotOpen,      // `access` says why
    ReadError,       // `error` says why
    KeptChanging,    // every one of the kReadAttempts reads saw it change
    TooManyRecords,  // more whole records than the bulletin can show
  };
  Kind kind = Kind::None;
  std::string path;  // the name as it was tried
  platform::AccessProblem access;
  std::error_code error;

  // True when there is a failure.
  explicit operator bool() const { return kind != Kind::None; }
};

// The failure of an input `path` that could not be opened for `problem`.
inline InputFailure cannotOpen(std::string path, const platform::AccessProblem& problem) {
  InputFailure failure;
  failure.kind = InputFailure::Kind::CannotOpen;
  failure.path = std::move(path);
  failure.access = problem;
  return failure;
}

}  // namespace glimvor::census
