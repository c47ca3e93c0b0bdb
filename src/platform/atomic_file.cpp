#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/posix_tree.h"
#include "platform/signal_cleanup.h"

namespace glimvor::platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string temporaryName(std::string_view target, std::mt19937& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = std::string(target) + ".tmp-";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  for (int i = 0; i < 8; ++i) name += kAlphabet[pick(random)];
  return name;
}

// Errors that mean the folder will not take a new file.
bool isRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

class AtomicFile final : public Replacement {
 public:
  AtomicFile(UniqueFd folder, std::string target) : folder_(std::move(folder)), target_(std::move(target)) {}
  ~AtomicFile() override {
    if (slot_ < 0) return;
    file_.reset();
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    dropTemporary(slot_);
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Makes the temporary; EEXIST means the name was taken, try another.
  std::error_code open(std::string name, const Inheritance& from) {
    slot_ = holdTemporary(folder_.get(), name);
    if (slot_ < 0) return std::make_error_code(std::errc::filename_too_long);
    temporary_ = std::move(name);
    // 0666 so that a new file gets the bits any new file gets under the umask.
    file_.reset(::openat(folder_.get(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file_.valid()) {
      const std::error_code error = lastError();
      dropTemporary(std::exchange(slot_, -1));  // nothing of ours stands under the name
      return error;
    }
    if (!from.fromOldFile) return {};
    if (::fchmod(file_.get(), static_cast<mode_t>(from.permissions) & kPermissionBits) != 0) return lastError();
    // Run as root for a BBS that runs as its own user, the replacement must
    // stay that user's file; elsewhere this is refused and changes nothing.
    (void)!::fchown(file_.get(), static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group));
    return {};
  }

  std::error_code write(std::string_view bytes) override { return writeAll(file_.get(), bytes); }

  std::error_code commit() override {
    if (::fsync(file_.get()) != 0) return lastError();
    if (file_.close() != 0) return lastError();
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) return lastError();
    dropTemporary(std::exchange(slot_, -1));
    // Without this a power cut could bring the old file back, or lose both.
    if (::fsync(folder_.get()) != 0) return lastError();
    return {};
  }

 private:
  UniqueFd folder_;
  std::string target_;
  std::string temporary_;
  UniqueFd file_;
  int slot_ = -1;  // holds the temporary while it may exist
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

ReplacePlan planAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from) {
  ReplacePlan plan;
  plan.path = pathIn(folder, target);
  plan.refusal = folderRefusal(folder, from);
  return plan;
}

CreatedReplacement createAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from) {
  std::mt19937 random(std::random_device{}());
  CreatedReplacement created;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    // The replacement keeps a folder descriptor of its own for its whole life.
    auto file = std::make_unique<AtomicFile>(UniqueFd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)),
                                             std::string(target));
    const std::error_code error = file->open(temporaryName(target, random), from);
    if (error == std::errc::file_exists) continue;
    if (error) {
      created.error = error;
      created.refused = isRefusal(error.value());
      return created;
    }
    created.replacement = std::move(file);
    return created;
  }
  created.error = std::make_error_code(std::errc::file_exists);
  return created;
}

}  // namespace glimvor::platform
