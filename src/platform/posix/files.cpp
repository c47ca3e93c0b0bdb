#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/atomic_file.h"
#include "platform/posix/tree.h"

namespace glimvor::platform {
namespace {

bool sameVersion(const struct stat& a, const struct stat& b) {
  return sameFile(a, b) && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(UniqueFd fd, const struct stat& opened, UniqueFd folder, std::string name)
      : fd_(std::move(fd)), opened_(opened), folder_(std::move(folder)), name_(std::move(name)) {}

  ReadResult read(std::span<unsigned char> buffer) override {
    const auto remaining = static_cast<std::size_t>(opened_.st_size) - position_;
    if (buffer.size() > remaining) buffer = buffer.first(remaining);
    ReadResult result;
    while (result.bytes < buffer.size()) {
      const ssize_t n = ::read(fd_.get(), buffer.data() + result.bytes, buffer.size() - result.bytes);
      if (n > 0) {
        result.bytes += static_cast<std::size_t>(n);
      } else if (n == 0) {
        endedEarly_ = true;
        break;
      } else if (errno != EINTR) {
        result.error = lastError();
        break;
      }
    }
    position_ += result.bytes;
    return result;
  }

  std::uint64_t sizeAtOpen() const override { return static_cast<std::uint64_t>(opened_.st_size); }

  // A file renamed over ours leaves ours whole, but it is no longer the
  // user file: the name is asked too.
  bool unchangedSinceOpen() override {
    struct stat now {}, named {};
    return !endedEarly_ && ::fstat(fd_.get(), &now) == 0 && sameVersion(now, opened_) &&
           ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened_);
  }

  // A file that cannot be asked counts as modified now.
  std::chrono::nanoseconds sinceModified() override {
    struct stat now {};
    struct timespec clock {};
    if (::fstat(fd_.get(), &now) != 0 || ::clock_gettime(CLOCK_REALTIME, &clock) != 0) return {};
    return std::chrono::seconds(clock.tv_sec - now.st_mtim.tv_sec) +
           std::chrono::nanoseconds(clock.tv_nsec - now.st_mtim.tv_nsec);
  }

  // Over the whole file, asked as a read lock would be: a write lock on any
  // part stands in its way. F_OFD_GETLK sees the open file description locks
  // and the process-associated ones alike; a kernel too old for it has
  // F_GETLK, which sees both as well but for those of this process, which
  // holds none. A file system that keeps no locks has none to see.
  bool lockedForWriting() override {
    for (const int command : {F_OFD_GETLK, F_GETLK}) {
      struct flock probe {};  // from the start, of length 0: to the end, however far
      probe.l_type = F_RDLCK;
      probe.l_whence = SEEK_SET;
      if (::fcntl(fd_.get(), command, &probe) == 0) return probe.l_type != F_UNLCK;
      if (errno != EINVAL) break;
    }
    return false;
  }

  std::error_code tryLockExclusively() override {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return lastError();
    }
    return {};
  }

 private:
  UniqueFd fd_;
  struct stat opened_;
  UniqueFd folder_;  // where the name stands, for the check above
  std::string name_;
  std::size_t position_ = 0;
  bool endedEarly_ = false;
};

class PosixReplaceTarget final : public ReplaceTarget {
 public:
  PosixReplaceTarget(UniqueFd folder, std::string name, std::string where, const NodeInfo& info, bool openFolder)
      : ReplaceTarget(info), folder_(std::move(folder)), name_(std::move(name)), where_(std::move(where)), info_(info),
        openFolder_(openFolder) {}

  Obtained<Replacement> createReplacement() override {
    return createAtomicFile(folder_, name_, where_, inheritance());
  }
  ReplacePlan plan() const override { return planAtomicFile(folder_, name_, where_, inheritance()); }

 private:
  Inheritance inheritance() const {
    Inheritance from{exists(), info_.permissions, info_.owner, info_.group};
    from.openFolder = openFolder_;
    from.device = info_.device;
    from.inode = info_.inode;
    return from;
  }

  UniqueFd folder_;  // readable, so that it can be synced
  std::string name_;
  std::string where_;  // as walked
  NodeInfo info_;
  bool openFolder_;  // someone besides root and us could have arranged the way here
};

// The path a shell entered the current folder by, when it still leads there.
std::optional<std::string> enteredPath() {
  const char* pwd = std::getenv("PWD");
  struct stat named {}, here {};
  if (pwd == nullptr || pwd[0] != '/' || ::stat(pwd, &named) != 0 || ::stat(".", &here) != 0) return std::nullopt;
  // Only a hint of which path to walk: the walk itself decides, and must meet this folder.
  if (named.st_dev != here.st_dev || named.st_ino != here.st_ino) return std::nullopt;
  return std::string(pwd);
}

// Why the way to the current folder is unknown: no $PWD at all (sudo clears
// it), or one that does not lead here.
Problem unknownWay() {
  const char* pwd = std::getenv("PWD");
  if (pwd == nullptr) return Problem::of(Problem::Kind::RunFolderUnnamed);
  Problem problem = Problem::of(Problem::Kind::RunFolderUnknown);
  problem.where = pwd;
  return problem;
}

std::optional<std::string> currentPath() {
  std::string path(PATH_MAX, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return std::nullopt;
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace

RunFolder PosixFileSystem::enterRunFolder(const std::optional<std::string>& named) {
  std::optional<std::string> path = named;
  // Root must know the way it came, since a folder on it that others can write
  // decides whom it may act for; anyone else may take the folder's own path.
  // A relative -C is walked from the top along $PWD, or else along the path
  // the kernel gives for the current folder, for anyone.
  const std::optional<std::string> entered = enteredPath();
  const bool relative = path && (path->empty() || path->front() != '/');
  RunFolder folder;
  if (relative) {
    const std::optional<std::string> base = entered ? entered : currentPath();
    if (!base || base->front() != '/') {
      folder.problem = Problem::of(Problem::Kind::RelativeRunFolderUnknown);
      return folder;
    }
    path = *base + "/" + *path;
  }
  if (!path) path = entered;
  if (!path && ::geteuid() != 0) path = currentPath();
  if (!path) {
    folder.problem = unknownWay();
    return folder;
  }
  // Shown from the top, so that a message names a folder the sysop can find.
  PosixTree tree(entered.value_or(currentPath().value_or(".")));
  auto [found, walked] = resolveRunFolder(tree, *path, static_cast<unsigned>(::geteuid()));
  folder = std::move(walked);
  if (folder.problem) return folder;
  if (!named) {
    struct stat here {};
    if (::stat(".", &here) != 0 || static_cast<std::uint64_t>(here.st_dev) != found.info.device ||
        static_cast<std::uint64_t>(here.st_ino) != found.info.inode) {
      folder.problem = unknownWay();
      return folder;
    }
  }
  if (::fchdir(found.node) != 0) {
    folder.problem = Problem::of(Problem::Kind::Failed, lastError());
    return folder;
  }
  runFolderPath_ = folder.path;
  runFolderWriters_ = folder.carried;
  return folder;
}

OpenedInput PosixFileSystem::openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) {
  PosixTree tree(runFolderPath_);
  Writers carried = runFolderWriters_;
  addWriters(carried, alsoCarried);
  const unsigned user = static_cast<unsigned>(::geteuid());
  const Resolved found = resolveDosName(tree, name, WalkGoal::Read, carried, user);
  OpenedInput opened;
  opened.problem = problemForReading(found);
  if (opened.problem) return opened;
  // Opened afresh by name from the same folder, then checked to be the file
  // the walk looked at: O_NOFOLLOW stops a link put there in between, the
  // identity check anything else, and O_NONBLOCK a FIFO that might block.
  const std::string where = joined(found.folderPath, found.name);
  UniqueFd fd(::openat(found.folder, found.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat got {};
  if (!fd.valid()) {
    opened.problem = errno == ELOOP ? Problem::of(Problem::Kind::Swapped) : Problem::failure(lastError(), where);
    // The walk could reach it, so the file's own rights refused: who owns it, for the sysop.
    if (opened.problem.error == std::errc::permission_denied) {
      opened.problem.detail = DeniedFile{{found.info.owner, tree.userLabel(found.info.owner)}, found.info.permissions};
    }
  } else if (::fstat(fd.get(), &got) != 0) {
    opened.problem = Problem::failure(lastError(), where);
  } else if (static_cast<std::uint64_t>(got.st_dev) != found.info.device ||
             static_cast<std::uint64_t>(got.st_ino) != found.info.inode) {
    opened.problem = Problem::of(Problem::Kind::Swapped);
  } else {
    opened.writers = inputWriters(tree, found, user);
    opened.path = where;
    opened.file = std::make_unique<PosixInputFile>(std::move(fd), got, tree.take(found.folder), found.name);
  }
  return opened;
}

Obtained<ReplaceTarget> PosixFileSystem::findReplaceTarget(std::string_view name) {
  PosixTree tree(runFolderPath_);
  const Resolved found =
      resolveDosName(tree, name, WalkGoal::Replace, runFolderWriters_, static_cast<unsigned>(::geteuid()));
  Obtained<ReplaceTarget> target;
  target.problem = problemForReplacing(found);
  if (target.problem) return target;
  std::string where = joined(found.folderPath, found.name);
  UniqueFd folder(::openat(found.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    target.problem = Problem::failure(lastError(), std::move(where));
    return target;
  }
  target.value = std::make_unique<PosixReplaceTarget>(std::move(folder), found.name, std::move(where), found.info,
                                                      !found.carried.empty());
  return target;
}

}  // namespace glimvor::platform
