/*
 * Answers a walk's questions through open descriptors. start or root opens the first folder,
 * lookUp opens a name relative to a folder's descriptor, and readLink and listNames work on what
 * was opened. Since no step goes back to a full path, renaming a folder cannot divert a walk
 * already inside it.
 */
#include "platform/posix_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace glimvor::platform {
namespace {

// With O_PATH, O_NOFOLLOW opens a link itself instead of failing, which readLink needs.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kFirstLinkBuffer = 256;

UniqueFd openPath(int folder, const char* name) { return UniqueFd(::openat(folder, name, kPathFlags)); }

NodeKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return NodeKind::Directory;
  if (S_ISREG(mode)) return NodeKind::RegularFile;
  if (S_ISLNK(mode)) return NodeKind::SymbolicLink;
  return NodeKind::Other;
}

}  // namespace

std::error_code lastError() { return {errno, std::generic_category()}; }

// 07777 keeps the setuid, setgid and sticky bits too. Device and inode together identify the file.
NodeInfo nodeInfo(const struct stat& st) {
  return {kindOf(st.st_mode),
          static_cast<unsigned>(st.st_uid),
          static_cast<unsigned>(st.st_gid),
          static_cast<unsigned>(st.st_mode & 07777),
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino)};
}

UniqueFd PosixTree::start() const { return openPath(AT_FDCWD, "."); }

UniqueFd PosixTree::root() const { return openPath(AT_FDCWD, "/"); }

LookedUp<UniqueFd> PosixTree::lookUp(const UniqueFd& folder, std::string_view name) const {
  LookedUp<UniqueFd> found;
  found.node = openPath(folder.get(), std::string(name).c_str());
  if (!found.node.valid()) {
    // A missing name is not an error: the node stays invalid and error unset.
    if (errno != ENOENT) found.error = lastError();
    return found;
  }
  struct stat st {};
  if (::fstat(found.node.get(), &st) != 0) {
    found.error = lastError();
    return found;
  }
  found.info = nodeInfo(st);
  return found;
}

std::error_code PosixTree::readLink(const UniqueFd& link, std::string& target) const {
  for (std::size_t size = kFirstLinkBuffer;; size *= 2) {
    target.resize(size);
    // An empty name reads the link the descriptor itself holds.
    const ssize_t n = ::readlinkat(link.get(), "", target.data(), size);
    if (n < 0) return lastError();
    // A full buffer may hold a cut-off target, so only a shorter count is accepted. A target of
    // 300 bytes fills 256, then fits in 512.
    if (static_cast<std::size_t>(n) < size) {
      target.resize(static_cast<std::size_t>(n));
      return {};
    }
  }
}

std::error_code PosixTree::listNames(const UniqueFd& folder, std::vector<std::string>& names) const {
  // An O_PATH descriptor cannot be listed, so the folder is opened again for reading through it.
  UniqueFd readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.valid()) return lastError();
  DIR* dir = ::fdopendir(readable.get());
  if (dir == nullptr) return lastError();
  readable.release();  // the stream owns it now
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return {};
}

unsigned PosixTree::runningUser() const { return static_cast<unsigned>(::geteuid()); }

}  // namespace glimvor::platform
