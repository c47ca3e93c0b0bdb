#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace glimvor::platform {

// Why a name could not be used, in terms a sysop can act on.
struct AccessProblem {
  enum class Kind {
    None,
    Missing,         // no such file, or a folder on the way is missing
    Failed,          // the system said no: `error` tells why
    UntrustedLink,   // a symbolic link on the way belongs to `linkOwner`
    NotRegularFile,  // a folder, FIFO, device or socket stands under the name
    Swapped,         // the name was changed between the look and the open
  };
  Kind kind = Kind::None;
  std::error_code error;   // Missing and Failed
  unsigned linkOwner = 0;  // UntrustedLink: the user id that owns the link
  std::string where;       // UntrustedLink: the link as the walk met it

  // A problem of `kind`, for the reason `error`.
  static AccessProblem of(Kind kind, std::error_code error = {}) {
    AccessProblem problem;
    problem.kind = kind;
    problem.error = error;
    return problem;
  }

  // True when there is a problem.
  explicit operator bool() const { return kind != Kind::None; }
  // A name the rules will not follow or open, as opposed to one the system could not give.
  bool refused() const { return kind != Kind::None && kind != Kind::Missing && kind != Kind::Failed; }
};

struct ReadResult {
  std::size_t bytes = 0;
  std::error_code error;  // set when a read error stopped it
};

// A regular file opened read-only in binary mode: every byte arrives
// unchanged, and never more than the size the file had when it was opened.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Fills `buffer` as far as the file allows: fewer bytes than asked for mean
  // the end of the file or, with `error`, a read error after those bytes.
  virtual ReadResult read(std::span<unsigned char> buffer) = 0;
  // True when the file still has the size and change time it had at open,
  // its name still leads to it, and no read met its end before that size.
  virtual bool unchangedSinceOpen() = 0;
  // How long ago, as of now, the file was last modified; less than zero for
  // a modification time in the future.
  virtual std::chrono::nanoseconds sinceModified() = 0;
};

struct OpenedInput {
  std::unique_ptr<InputFile> file;  // null when `problem` is set
  AccessProblem problem;
};

// A new version of a file, written beside it. Nothing shows under the file's
// name until commit(); one that goes uncommitted leaves no trace.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // Writes all of `bytes`.
  virtual std::error_code write(std::string_view bytes) = 0;
  // Puts the data on the disk, puts the new version in the old one's place in
  // one step and makes that step itself durable. After an error the old file
  // is whole (or, when only the last step failed, the new one is).
  virtual std::error_code commit() = 0;
};

struct CreatedReplacement {
  std::unique_ptr<Replacement> replacement;  // null when `error` is set
  std::error_code error;
  bool refused = false;  // the folder will not take a new file (no right to, or read-only)
};

// A name found for replacing, held by its folder so that it cannot be swapped
// for another between the look and the write.
class ReplaceTarget {
 public:
  virtual ~ReplaceTarget() = default;
  // A regular file stands under the name now.
  virtual bool exists() const = 0;
  // It exists and has no write permission bit at all.
  virtual bool readOnly() const = 0;
  // Creates a new, empty version beside it, with the old one's permission bits
  // (and, where allowed, its owner), or those any new file gets.
  virtual CreatedReplacement createReplacement() = 0;
};

struct FoundTarget {
  std::unique_ptr<ReplaceTarget> target;  // null when `problem` is set
  AccessProblem problem;
};

// Every file access of the program. Names follow DOS: each part is tried
// exactly first and then without regard to the case of A to Z, and "\"
// separates folders like "/". Symbolic links are followed only when they
// belong to root or to the running user. Nothing opened for reading is ever
// created or changed.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The regular file under `name`, opened for binary reading without blocking.
  virtual OpenedInput openForReading(std::string_view name) = 0;
  // The file to replace for `name`: an existing regular file under it, or the
  // place where a new one will stand.
  virtual FoundTarget findReplaceTarget(std::string_view name) = 0;
};

}  // namespace glimvor::platform
