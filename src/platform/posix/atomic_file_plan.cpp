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

// The path of `name` in the folder as the system knows it, or an empty text
// where it cannot tell (no /proc).
std::string pathIn(const UniqueFd& folder, std::string_view name) {
  std::string path(4096, '\0');
  const std::string link = procPathOf(folder.get());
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
  struct stat folderStat {};
  const uid_t self = ::geteuid();
  if (from.fromOldFile && self != 0 && ::fstat(folder.get(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) != 0 &&
      folderStat.st_uid != self && static_cast<uid_t>(from.owner) != self) {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  return {};
}

}  // namespace

ReplacePlan planAtomicFile(const UniqueFd& folder, std::string_view target, std::string_view where,
                           const Inheritance& from) {
  ReplacePlan plan;
  plan.path = pathIn(folder, target);
  plan.refusal = Problem::failure(folderRefusal(folder, from), std::string(where));
  struct stat folderStat {};
  if (::fstat(folder.get(), &folderStat) == 0) {
    plan.folderOwner = {folderStat.st_uid, PosixTree().userLabel(folderStat.st_uid)};
    plan.folderMode = folderStat.st_mode & 07777u;
  }
  return plan;
}

}  // namespace glimvor::platform
