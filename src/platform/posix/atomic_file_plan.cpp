#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/posix/fd.h"
#include "platform/posix/tree.h"

namespace glimvor::platform {
namespace {

// The path of `name` in the directory as the system knows it, or an empty text
// where it cannot tell (no /proc).
std::string pathIn(const UniqueFd& directory, std::string_view name) {
  std::string path(4096, '\0');
  const std::string link = procPathOf(directory.get());
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) == path.size() || path[0] != '/') return {};
  path.resize(n == 1 ? 0 : static_cast<std::size_t>(n));
  return path + "/" + std::string(name);
}

// Why the directory would refuse a new file, or nothing.
std::error_code directoryRefusal(const UniqueFd& directory, const Inheritance& from) {
  struct statvfs volume {};
  if (::fstatvfs(directory.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
    return std::make_error_code(std::errc::read_only_file_system);
  }
  // The effective ids decide, as they will for the openat and renameat.
  if (::faccessat(directory.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return lastError();
  // In a sticky directory only the file's or the directory's owner may rename over the file.
  struct stat directoryStat {};
  const uid_t self = ::geteuid();
  if (from.fromOldFile && self != 0 && ::fstat(directory.get(), &directoryStat) == 0 && (directoryStat.st_mode & S_ISVTX) != 0 &&
      directoryStat.st_uid != self && static_cast<uid_t>(from.owner) != self) {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  return {};
}

}  // namespace

ReplacePlan planAtomicFile(const UniqueFd& directory, std::string_view target, std::string_view where,
                           const Inheritance& from) {
  ReplacePlan plan;
  plan.path = pathIn(directory, target);
  plan.refusal = Problem::failure(directoryRefusal(directory, from), std::string(where));
  struct stat directoryStat {};
  if (::fstat(directory.get(), &directoryStat) == 0) {
    plan.directoryOwner = {directoryStat.st_uid, PosixTree().userLabel(directoryStat.st_uid)};
    plan.directoryMode = directoryStat.st_mode & 07777u;
  }
  return plan;
}

}  // namespace glimvor::platform
