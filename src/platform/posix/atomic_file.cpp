#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include "platform/posix/acl.h"
#include "platform/posix/leftovers.h"
#include "platform/posix/signal_cleanup.h"
#include "platform/posix/tree.h"

namespace glimvor::platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kGroupBits = 0070;
constexpr mode_t kGroupAndOtherWrite = 0022;
constexpr mode_t kNewFileBits = 0666;
// Nobody but the run may open the temporary before its final attributes are on it.
constexpr mode_t kCreationBits = 0600;

// Errors by which a file system, or an older kernel, says it makes no unnamed files.
bool refusesUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS; }

// The process's umask; reading it means setting it, and back at once (a run has one thread).
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The problem of a name that no longer leads to the file the look found.
Problem swapped(std::string_view where) {
  Problem problem = Problem::of(Problem::Kind::Swapped);
  problem.where = std::string(where);
  return problem;
}

class AtomicFile final : public Replacement {
 public:
  AtomicFile(UniqueFd folder, std::string target, std::string where, const Inheritance& from)
      : folder_(std::move(folder)), target_(std::move(target)), where_(std::move(where)), from_(from),
        random_(std::random_device{}()) {}
  // The name goes before the descriptor, and with it the lock.
  ~AtomicFile() override { forgetName(true); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Makes the temporary, 0600 or less and locked: unnamed where the file
  // system can, so that nobody can open it and a crash leaves nothing.
  std::error_code create(Temporary kind) {
    if (kind == Temporary::UnnamedWherePossible) {
      file_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kCreationBits));
      if (file_.valid()) return lock();
      if (!refusesUnnamed(errno)) return lastError();
    }
    return createNamed();
  }

  // Gives the temporary its owner, group, access ACL and mode, in that order
  // and before a byte is written. The ACL is fitted to the final mode first,
  // so that no step leaves the file more open than the last one does.
  std::error_code takeAttributes(const Inheritance& from, Acl acl) {
    bool groupKept = true;
    mode_t mode = 0;
    if (from.fromOldFile) {
      if (!from.openFolder) giveOwnerAndGroup(from);
      struct stat st {};
      if (::fstat(file_.get(), &st) != 0) return lastError();
      groupKept = st.st_gid == static_cast<gid_t>(from.group);
      mode = static_cast<mode_t>(from.permissions) & kPermissionBits;
      // The old group's rights are not for another group.
      if (!groupKept) mode = (mode & ~kGroupBits) | ((mode & 07) << 3);
    } else {
      // As any new file: from the folder's default ACL, else under the umask.
      mode = acl.empty() ? kNewFileBits & ~currentUmask() : modeOf(acl) & kNewFileBits;
    }
    if (from.openFolder) mode &= ~kGroupAndOtherWrite;
    if (!acl.empty()) fitToMode(acl, mode, groupKept);
    if (const std::error_code error = setAccessAcl(file_.get(), acl)) return error;
    if (::fchmod(file_.get(), mode) != 0) return lastError();
    return {};
  }

  Problem write(std::string_view bytes) override { return Problem::failure(writeAll(file_.get(), bytes), where_); }

  Problem commit() override {
    if (const std::error_code error = stepsBeforeRename()) return Problem::failure(error, where_);
    // Another run may have put its bulletin in place since the look: this one
    // took its attributes from the file it would then not replace.
    if (!replacesWhatItCopied()) return swapped(where_);
    const std::error_code error = stepsFromRename();
    if (error == std::errc::file_exists && slot_ >= 0) return swapped(where_);
    return Problem::failure(error, where_);
  }

 private:
  std::error_code stepsBeforeRename() {
    if (::fsync(file_.get()) != 0) return lastError();
    if (slot_ < 0) return linkIntoFolder();
    return {};
  }

  // Whether the name still leads to the old file the look found, or still to
  // nothing where it found none. What cannot be asked, the rename will tell.
  bool replacesWhatItCopied() const {
    struct stat named {};
    if (::fstatat(folder_.get(), target_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno != ENOENT || !from_.fromOldFile;
    }
    return from_.fromOldFile && static_cast<std::uint64_t>(named.st_dev) == from_.device &&
           static_cast<std::uint64_t>(named.st_ino) == from_.inode;
  }

  // Where the look found no file, one that another run put there since stays:
  // RENAME_NOREPLACE, or, where the file system knows no such flag, the look
  // just made stands for it.
  std::error_code putInPlace() const {
    if (!from_.fromOldFile) {
      const int renamed =
          ::renameat2(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str(), RENAME_NOREPLACE);
      if (renamed == 0) return {};
      if (errno != EINVAL && errno != ENOSYS) return lastError();
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) return lastError();
    return {};
  }

  std::error_code stepsFromRename() {
    if (const std::error_code error = putInPlace()) return error;
    dropTemporary(std::exchange(slot_, -1));
    // The lock goes only now: no run ever sees the temporary's name unlocked.
    if (file_.close() != 0) return lastError();
    // Without this a power cut could bring the old file back, or lose both.
    if (::fsync(folder_.get()) != 0) return lastError();
    return {};
  }

  std::error_code lock() {
    while (::flock(file_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return lastError();
    }
    return {};
  }

  // Enters `name` for removal by a signal before it exists.
  bool holdName(std::string name) {
    slot_ = holdTemporary(folder_.get(), name);
    temporary_ = std::move(name);
    return slot_ >= 0;
  }

  // The temporary's name no longer needs removing by a signal; with `remove`
  // it is removed now, if it still leads to our file.
  void forgetName(bool remove) {
    if (slot_ < 0) return;
    if (remove && nameLeadsToFile()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    dropTemporary(std::exchange(slot_, -1));
  }

  bool nameLeadsToFile() const {
    struct stat open {}, named {};
    return file_.valid() && ::fstat(file_.get(), &open) == 0 &&
           ::fstatat(folder_.get(), temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(open, named);
  }

  // For a file system without unnamed files: a fresh name, created exclusively.
  std::error_code createNamed() {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      if (!holdName(temporaryName(target_, random_))) return std::make_error_code(std::errc::filename_too_long);
      file_.reset(::openat(folder_.get(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kCreationBits));
      if (!file_.valid()) {
        const std::error_code error = lastError();
        forgetName(false);  // nothing of ours stands under the name
        if (error == std::errc::file_exists) continue;
        return error;
      }
      if (const std::error_code error = lock()) return error;
      // Before the lock another run may have taken it for a leftover.
      if (nameLeadsToFile()) return {};
      forgetName(false);
    }
    return std::make_error_code(std::errc::file_exists);
  }

  // Gives the finished unnamed file a temporary name: through its descriptor
  // where the kernel lets the running user, else through /proc's link to it.
  std::error_code linkIntoFolder() {
    const std::string self = procPathOf(file_.get());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      if (!holdName(temporaryName(target_, random_))) return std::make_error_code(std::errc::filename_too_long);
      int linked = ::linkat(file_.get(), "", folder_.get(), temporary_.c_str(), AT_EMPTY_PATH);
      if (linked != 0 && errno != EEXIST) {
        linked = ::linkat(AT_FDCWD, self.c_str(), folder_.get(), temporary_.c_str(), AT_SYMLINK_FOLLOW);
      }
      if (linked == 0) return {};
      const std::error_code error = lastError();
      forgetName(false);
      if (error != std::errc::file_exists) return error;
    }
    return std::make_error_code(std::errc::file_exists);
  }

  void giveOwnerAndGroup(const Inheritance& from) {
    // Run as root for a BBS that runs as its own user, the replacement must
    // stay that user's file; a member of the old group can still give that.
    // Whatever is refused stays as created, which the mode then allows for.
    if (::fchown(file_.get(), static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) != 0) {
      (void)!::fchown(file_.get(), static_cast<uid_t>(-1), static_cast<gid_t>(from.group));
    }
  }

  UniqueFd folder_;
  std::string target_;
  std::string where_;  // for problems: the name as walked
  Inheritance from_;   // what the look found under the name
  std::mt19937 random_;
  std::string temporary_;
  UniqueFd file_;  // holds the lock
  int slot_ = -1;  // the temporary's name, while it may exist
};

}  // namespace

Obtained<Replacement> createAtomicFile(const UniqueFd& folder, std::string_view target, std::string_view where,
                                       const Inheritance& from, Temporary kind) {
  Obtained<Replacement> created;
  // The replacement keeps a folder descriptor of its own for its whole life.
  UniqueFd own(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) {
    created.problem = Problem::failure(lastError(), std::string(where));
    return created;
  }
  removeLeftovers(own.get(), target, from.openFolder);
  Acl acl;
  const int folderFd = own.get();
  std::error_code error =
      from.fromOldFile
          ? readOldAcl(folderFd, std::string(target), from.device, from.inode, acl)
          : readDefaultAcl(folderFd, acl);
  // The old file went from under its name since the look: its attributes
  // are no longer those of the file the replacement would replace.
  if (from.fromOldFile && (error == std::errc::resource_unavailable_try_again ||
                           error == std::errc::no_such_file_or_directory)) {
    created.problem = swapped(where);
    return created;
  }
  auto file = std::make_unique<AtomicFile>(std::move(own), std::string(target), std::string(where), from);
  if (!error) error = file->create(kind);
  if (!error) error = file->takeAttributes(from, std::move(acl));
  if (error) {
    created.problem = Problem::failure(error, std::string(where));
    return created;
  }
  created.value = std::move(file);
  return created;
}

}  // namespace glimvor::platform
