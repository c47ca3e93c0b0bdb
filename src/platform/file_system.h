#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace glimvor::platform {

// An account, or a set of them, besides root and the running user that could
// have changed the names a walk followed: by writing a folder on the way, or
// the configuration that chose the way.
struct Writer {
  enum class Kind { User, Group, Everyone };
  // The entry that lets them write: the owner's, the owning group's, a named
  // one of the access ACL, the others', or none that can be told.
  enum class Via { Owner, OwningGroup, NamedEntry, Others, Unknown };
  Kind kind = Kind::Everyone;
  unsigned id = 0;     // the user or group id; none for Everyone
  std::string where;   // the folder or file that lets them write, as walked
  std::string cause;   // why they can, for the sysop: "it belongs to user 1001"
  std::string label;   // who they are, for the sysop: "user bbs (1001)"
  Via via = Via::Unknown;
  // `where` is a folder of the account the run acts as, or root's own run
  // folder: the sysop's to close, so a command that takes the access away may
  // be offered (never for a folder others share, as /var/local).
  bool ours = false;

  // The same account or set of accounts, wherever found.
  bool sameAs(const Writer& other) const { return kind == other.kind && id == other.id; }
};

// The account that owns what a problem concerns: its id, and its name as the
// sysop knows it ("user bin (2)"), empty when it has none.
struct OwnedBy {
  unsigned id = 0;
  std::string label;
};

// What only some kinds of problem carry, one shape per kind.
struct SharedLinks {  // SharedHardLink: the file has `count` names and belongs to `owner`
  std::uint64_t count = 0;
  OwnedBy owner;
};
struct SecondMatch {  // Ambiguous: the other name that matches
  std::string path;
};
struct OutOfReach {   // BeyondWriter: `writer` may not `access` it: "search", "read" or "write"
  // What would let `writer` read the file, changing no other entry's
  // effective rights: the owning group's read bit (a file without an ACL
  // whose group is the writer), a named entry with the mask kept, or nothing.
  enum class Grant { None, GroupBit, GroupEntry, UserEntry };
  Writer writer;
  std::string access;
  Grant grant = Grant::None;
};
struct RightsStep {   // RightsNotTaken: the step of taking them that failed: "its group"
  std::string step;
};
struct ListingFailed {};  // Failed: listing the folder, to match a name without regard to case
struct DeniedFile {       // Failed: the file `where` itself refused to be opened, of `owner`, with `mode`
  OwnedBy owner;
  unsigned mode = 0;
};

// Why a name could not be used or a file not written, in terms a sysop can
// act on: the reason (`kind`, with the system's `error` where it gave one),
// the name it concerns (`where`, as walked) and what that kind alone carries
// (`detail`). Every result of a walk, an open or a replacement carries one.
struct Problem {
  enum class Kind {
    None,
    Missing,         // no such file, or a folder on the way is missing
    NotAFolder,      // `where`, on the way or the folder to enter, is not a folder
    Failed,          // the system said no: `error` tells why; ListingFailed when listing `where` failed,
                     // DeniedFile when the file itself refused its open
    UntrustedLink,   // the symbolic link `where` belongs to OwnedBy
    NotRegularFile,  // a folder, FIFO, device or socket stands under the name
    Swapped,         // the name was changed between the look and the open
    LinkInOpenFolder,  // `where` is a symbolic link in a folder the Writer can write
    BeyondWriter,      // OutOfReach: its writer could have arranged the way to `where`, but may not use it
    SharedHardLink,    // SharedLinks: `where` has more than one name and belongs to neither root nor us
    Ambiguous,         // SecondMatch: `where` and another both match the name without regard to case
    RunFolderUnknown,  // $PWD, `where`, does not lead to the current folder
    RunFolderUnnamed,  // run by root with neither -C nor $PWD, as under sudo
    RootInOpenFolder,  // root may not act for the folder's Writer
    NoAccount,         // the folder `where` belongs to OwnedBy, which has no account to take the rights of
    OverflowOwner,     // the folder `where` belongs to OwnedBy, the id unmapped owners are shown as
    RightsNotTaken,    // taking the folder owner's rights failed at RightsStep for `error`
    RelativeRunFolderUnknown,  // a relative -C, and neither $PWD nor the kernel gives the current folder's path
  };
  using Detail =
      std::variant<std::monostate, OwnedBy, Writer, SharedLinks, SecondMatch, OutOfReach, RightsStep, ListingFailed,
                   DeniedFile>;

  Kind kind = Kind::None;
  std::error_code error;  // Missing, NotAFolder, Failed and RightsNotTaken
  std::string where;      // the entry as the walk met it, or the file that failed
  Detail detail;

  // A problem of `kind`, for the reason `error`.
  static Problem of(Kind kind, std::error_code error = {}) {
    Problem problem;
    problem.kind = kind;
    problem.error = error;
    return problem;
  }
  // A problem of `kind` with what that kind carries.
  static Problem of(Kind kind, Detail detail) {
    Problem problem = of(kind);
    problem.detail = std::move(detail);
    return problem;
  }
  // What a problem of this kind carries, of the shape its kind names.
  template <class T>
  const T& carried() const { return std::get<T>(detail); }
  // The system's `error` for the file `where` as a Failed problem; none without an error.
  static Problem failure(std::error_code error, std::string where) {
    if (!error) return {};
    Problem problem = of(Kind::Failed, error);
    problem.where = std::move(where);
    return problem;
  }

  // True when there is a problem.
  explicit operator bool() const { return kind != Kind::None; }
  // A name the rules will not follow or open, as opposed to one the system could not give.
  bool refused() const {
    return kind != Kind::None && kind != Kind::Missing && kind != Kind::NotAFolder && kind != Kind::Failed;
  }
};

// The folder a run works in, as the walk to it found it.
struct RunFolder {
  Problem problem;  // set when it cannot be worked in
  std::string path;       // as walked, for messages
  unsigned owner = 0;
  // Its own writers and those carried to it, and those carried to it alone,
  // judged for the user the run will act as: root, or, for a run by root in a
  // folder of another user's, that user.
  std::vector<Writer> writers;
  std::vector<Writer> carried;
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
  // The size it had when it was opened: no read goes past it.
  virtual std::uint64_t sizeAtOpen() const = 0;
  // How long ago, as of now, the file was last modified; less than zero for
  // a modification time in the future.
  virtual std::chrono::nanoseconds sinceModified() = 0;
  // True when another process now holds an advisory write lock on some part
  // of the file: its writer is in the middle of a change. Only looked at; the
  // file is never locked.
  virtual bool lockedForWriting() = 0;
  // Takes an exclusive advisory lock on the file (flock), held until it is
  // closed, without waiting: no error once it is held, and
  // resource_unavailable_try_again while another open file holds one.
  virtual std::error_code tryLockExclusively() = 0;
};

// What a file system hands over, or the problem that kept it from doing so.
template <class T>
struct Obtained {
  std::unique_ptr<T> value;  // null when `problem` is set
  Problem problem;
};

// An input file or the problem that kept it closed, as Obtained holds them,
// and the writers it brings.
struct OpenedInput {
  std::unique_ptr<InputFile> file;  // null when `problem` is set
  Problem problem;
  std::string path;  // with `file`: the file as the walk found it, its folder as walked
  // Everyone who could have put the file under its name or changed what it
  // holds: what a walk chosen by its text must carry.
  std::vector<Writer> writers;
};

// A new version of a file, written beside it. Nothing shows under the file's
// name until commit(); one that goes uncommitted leaves no trace.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // Writes all of `bytes`. Its problems, and commit()'s, are Failed ones
  // naming the file replaced.
  virtual Problem write(std::string_view bytes) = 0;
  // Puts the data on the disk, puts the new version in the old one's place in
  // one step and makes that step itself durable; where the look found no
  // file, a file put under the name since is never replaced (Swapped). After an error the old file
  // is whole (or, when only the last step failed, the new one is).
  virtual Problem commit() = 0;
};

// What replacing a file would meet, found by looking at the rights of its
// folder and of the file, never by trying.
struct ReplacePlan {
  std::string path;  // where the file stands or would stand, as the system names it; empty if unknown
  Problem refusal;   // set, Failed, when the folder would refuse the new file or its rename into place
  // The folder the new file is made in, for the sysop: its owner and permission bits.
  OwnedBy folderOwner;
  unsigned folderMode = 0;
};

struct NodeInfo;  // what a look found under a name: platform/writers.h

// A name found for replacing, held by its folder so that it cannot be swapped
// for another between the look and the write.
class ReplaceTarget {
 public:
  virtual ~ReplaceTarget() = default;
  // A regular file stands under the name now.
  bool exists() const { return exists_; }
  // It exists and has no write permission bit at all.
  bool readOnly() const { return readOnly_; }
  // Creates a new, empty version beside it, with the old one's permission bits
  // and ACL (and, where allowed, its owner and group), or those any new file
  // gets; a problem is a Failed one naming the file.
  virtual Obtained<Replacement> createReplacement() = 0;
  // What createReplacement() and the commit would meet; opens and changes nothing.
  virtual ReplacePlan plan() const = 0;

 protected:
  // For the name under which the look found `found`.
  explicit ReplaceTarget(const NodeInfo& found);
  // For one that stands in for `other`, and finds what it found.
  ReplaceTarget(const ReplaceTarget& other) = default;

 private:
  bool exists_;
  bool readOnly_;
};

// Every file access of the program. Names follow DOS: each part is tried
// exactly first and then without regard to the case of A to Z, and "\"
// separates folders like "/". A walk reads only what every account that could
// have arranged the names it followed could read, and writes only where each
// of them could write (see platform/walk.h). Nothing opened for reading is
// ever created or changed.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Walks to the folder `named` from the top: a relative one after the path the
  // current folder was entered by ($PWD), which must lead there (run by
  // anyone but root without one, from the current folder); or without one to
  // the current folder by that path. Makes it the folder every later name
  // starts from.
  virtual RunFolder enterRunFolder(const std::optional<std::string>& named) = 0;

  // The regular file under `name`, opened for binary reading without blocking;
  // the walk carries `alsoCarried` besides what it meets (for a name an
  // input's text chose, that input's writers), so every caller says what.
  virtual OpenedInput openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) = 0;
  // The file to replace for `name`: an existing regular file under it, or the
  // place where a new one will stand.
  virtual Obtained<ReplaceTarget> findReplaceTarget(std::string_view name) = 0;
};

}  // namespace glimvor::platform
