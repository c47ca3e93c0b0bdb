#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include "platform/posix_tree.h"
#include "platform/signal_cleanup.h"

namespace glimvor::platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kGroupBits = 0070;
constexpr mode_t kGroupAndOtherWrite = 0022;
constexpr mode_t kNewFileBits = 0666;
// Nobody but the run may open the temporary before its final attributes are on it.
constexpr mode_t kCreationBits = 0600;
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kTemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryRandomLength = 8;

std::string temporaryName(std::string_view target, std::mt19937& random) {
  std::string name = std::string(target) + std::string(kTemporaryInfix);
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryAlphabet.size() - 1);
  for (std::size_t i = 0; i < kTemporaryRandomLength; ++i) name += kTemporaryAlphabet[pick(random)];
  return name;
}

// Errors by which a file system, or an older kernel, says it makes no unnamed files.
bool refusesUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The process's umask; reading it means setting it, and back at once (a run has one thread).
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// An ACL as the kernel keeps it in its extended attribute: a 4-byte version,
// then 8-byte entries of a 2-byte tag, a 2-byte permission and a 4-byte id,
// little-endian. Only the entries that are the file's mode bits are read or
// changed here: the owner, the owning group, the mask and the others.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
using Acl = std::vector<unsigned char>;  // empty: none
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned kOwnerEntry = 0x01;
constexpr unsigned kOwningGroupEntry = 0x04;
constexpr unsigned kMaskEntry = 0x10;
constexpr unsigned kOtherEntry = 0x20;

// Calls `visit(tag, permission)` for each entry; the permission may be changed.
template <typename Visit>
void forEachEntry(Acl& acl, Visit visit) {
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    visit(static_cast<unsigned>(acl[at] | acl[at + 1] << 8), acl[at + 2]);
  }
}

bool hasMask(Acl& acl) {
  bool found = false;
  forEachEntry(acl, [&](unsigned tag, unsigned char&) { found = found || tag == kMaskEntry; });
  return found;
}

// The mode bits the ACL stands for, as stat shows them.
mode_t modeOf(Acl& acl) {
  const bool masked = hasMask(acl);
  mode_t mode = 0;
  forEachEntry(acl, [&](unsigned tag, unsigned char& permission) {
    if (tag == kOwnerEntry) mode |= static_cast<mode_t>(permission & 7) << 6;
    if (tag == kMaskEntry || (tag == kOwningGroupEntry && !masked)) mode |= static_cast<mode_t>(permission & 7) << 3;
    if (tag == kOtherEntry) mode |= permission & 7;
  });
  return mode;
}

// Gives the ACL the bits of `mode` where chmod would put them; with another
// group than the old file's, its owning-group entry gets the group bits too.
void fitToMode(Acl& acl, mode_t mode, bool groupKept) {
  const bool masked = hasMask(acl);
  forEachEntry(acl, [&](unsigned tag, unsigned char& permission) {
    if (tag == kOwnerEntry) permission = static_cast<unsigned char>((mode >> 6) & 7);
    if (tag == kMaskEntry || (tag == kOwningGroupEntry && (!masked || !groupKept))) {
      permission = static_cast<unsigned char>((mode >> 3) & 7);
    }
    if (tag == kOtherEntry) permission = static_cast<unsigned char>(mode & 7);
  });
}

bool noAcl(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// Reads an ACL through `get` (an xattr call given a buffer and its size):
// none where the file has none or its file system keeps none.
template <typename Get>
std::error_code readAcl(Get get, Acl& acl) {
  // Asked for its size first: most files have none, and a buffer of the
  // largest size an ACL may have would cost more than the rest of the run.
  for (;;) {
    ssize_t size = get(nullptr, 0);
    if (size > 0) {
      acl.resize(static_cast<std::size_t>(size));
      size = get(acl.data(), acl.size());
    }
    if (size >= 0) {
      acl.resize(static_cast<std::size_t>(size));
      return {};
    }
    acl.clear();
    if (errno != ERANGE) return noAcl(errno) ? std::error_code{} : lastError();  // ERANGE: it grew meanwhile
  }
}

// The old file's access ACL, read from the file the walk saw and no other:
// through an O_PATH descriptor (which needs no right to the file) and /proc's
// link to it, or where /proc is missing through a descriptor for reading.
std::error_code readOldAcl(int folder, const std::string& target, const Inheritance& from, Acl& acl) {
  const auto opened = [&](int flags, UniqueFd& fd) -> std::error_code {
    fd.reset(::openat(folder, target.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return lastError();
    if (static_cast<std::uint64_t>(st.st_dev) != from.device || static_cast<std::uint64_t>(st.st_ino) != from.inode) {
      return std::make_error_code(std::errc::resource_unavailable_try_again);  // swapped since the look
    }
    return {};
  };
  UniqueFd old;
  if (const std::error_code error = opened(O_PATH, old)) return error;
  const std::string path = "/proc/self/fd/" + std::to_string(old.get());
  const std::error_code error = readAcl([&](void* b, std::size_t n) { return ::getxattr(path.c_str(), kAccessAcl, b, n); }, acl);
  if (error != std::errc::no_such_file_or_directory) return error;
  if (const std::error_code reopened = opened(O_RDONLY | O_NONBLOCK | O_NOCTTY, old)) return reopened;
  return readAcl([&](void* b, std::size_t n) { return ::fgetxattr(old.get(), kAccessAcl, b, n); }, acl);
}

// A leftover is a regular file under one of our temporary names that no live
// run holds locked; it is removed only when, under our lock, the name still
// leads to it. In an open folder only the running user's own are taken.
void removeIfLeftover(int folder, const char* name, bool openFolder) {
  struct stat named {}, locked {}, again {};
  const auto acceptable = [&](const struct stat& st) {
    return S_ISREG(st.st_mode) && !(openFolder && st.st_uid != ::geteuid());
  };
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(named)) return;
  const UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (::fstat(fd.get(), &locked) != 0 || !acceptable(locked) || !sameFile(locked, named)) return;
  if (::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(again, locked)) return;
  ::unlinkat(folder, name, 0);
}

// What a run killed with SIGKILL or by a power cut left beside `target`. One
// that cannot be removed is no failure of this run: it only stays.
void removeLeftovers(int folder, std::string_view target, bool openFolder) {
  struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  // The listing gets a descriptor of its own, which closedir closes.
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  const std::unique_ptr<DIR, CloseListing> listing(::fdopendir(own));
  if (!listing) {
    ::close(own);
    return;
  }
  ::rewinddir(listing.get());  // the duplicate shares its offset with `folder`
  while (const dirent* entry = ::readdir(listing.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (isTemporaryName(entry->d_name, target)) removeIfLeftover(folder, entry->d_name, openFolder);
  }
}

class AtomicFile final : public Replacement {
 public:
  AtomicFile(UniqueFd folder, std::string target)
      : folder_(std::move(folder)), target_(std::move(target)), random_(std::random_device{}()) {}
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
    if (acl.empty()) {
      // What a default ACL of the folder put on it, the old file did not have.
      if (::fremovexattr(file_.get(), kAccessAcl) != 0 && !noAcl(errno)) return lastError();
    } else {
      fitToMode(acl, mode, groupKept);
      if (::fsetxattr(file_.get(), kAccessAcl, acl.data(), acl.size(), 0) != 0) return lastError();
    }
    if (::fchmod(file_.get(), mode) != 0) return lastError();
    return {};
  }

  std::error_code write(std::string_view bytes) override { return writeAll(file_.get(), bytes); }

  std::error_code commit() override {
    if (::fsync(file_.get()) != 0) return lastError();
    if (slot_ < 0) {
      if (const std::error_code error = linkIntoFolder()) return error;
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) return lastError();
    dropTemporary(std::exchange(slot_, -1));
    // The lock goes only now: no run ever sees the temporary's name unlocked.
    if (file_.close() != 0) return lastError();
    // Without this a power cut could bring the old file back, or lose both.
    if (::fsync(folder_.get()) != 0) return lastError();
    return {};
  }

 private:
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
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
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
  std::mt19937 random_;
  std::string temporary_;
  UniqueFd file_;  // holds the lock
  int slot_ = -1;  // the temporary's name, while it may exist
};

// The path of `name` in the folder as the system knows it, or an empty text
// where it cannot tell (no /proc).
std::string pathIn(const UniqueFd& folder, std::string_view name) {
  std::string path(4096, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(folder.get());
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) == path.size() || path[0] != '/') return {};
  path.resize(n == 1 ? 0 : static_cast<std::size_t>(n));
  return path + "/" + std::string(name);
}

// Why the folder would refuse a new file, or nothing.
std::error_code folderRefusal(const UniqueFd& folder, const Inheritance& from) {
  struct statvfs volume {};
  if (::fstatvfs(folder.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
    return std::make_error_code(std::errc::read_only_file_system);
  }
  // The effective ids decide, as they will for the openat and renameat.
  if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return lastError();
  // In a sticky folder only the file's or the folder's owner may rename over the file.
  struct stat dir {};
  const uid_t self = ::geteuid();
  if (from.fromOldFile && self != 0 && ::fstat(folder.get(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
      dir.st_uid != self && static_cast<uid_t>(from.owner) != self) {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  return {};
}

}  // namespace

bool isTemporaryName(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + kTemporaryInfix.size() + kTemporaryRandomLength) return false;
  if (!name.starts_with(target) || name.substr(target.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  return name.substr(target.size() + kTemporaryInfix.size()).find_first_not_of(kTemporaryAlphabet) == std::string_view::npos;
}

ReplacePlan planAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from) {
  ReplacePlan plan;
  plan.path = pathIn(folder, target);
  plan.refusal = folderRefusal(folder, from);
  return plan;
}

CreatedReplacement createAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from,
                                    Temporary kind) {
  CreatedReplacement created;
  // The replacement keeps a folder descriptor of its own for its whole life.
  UniqueFd own(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) {
    created.error = lastError();
    return created;
  }
  removeLeftovers(own.get(), target, from.openFolder);
  Acl acl;
  const int folderFd = own.get();
  std::error_code error =
      from.fromOldFile
          ? readOldAcl(folderFd, std::string(target), from, acl)
          : readAcl([&](void* b, std::size_t n) { return ::fgetxattr(folderFd, kDefaultAcl, b, n); }, acl);
  auto file = std::make_unique<AtomicFile>(std::move(own), std::string(target));
  if (!error) error = file->create(kind);
  if (!error) error = file->takeAttributes(from, std::move(acl));
  if (error) {
    created.error = error;
    return created;
  }
  created.replacement = std::move(file);
  return created;
}

}  // namespace glimvor::platform
