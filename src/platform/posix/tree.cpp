/*
 * Answers the walk's questions about the file system through open descriptors. A lookup opens one
 * name relative to a directory descriptor, stats that same descriptor and keeps it in held_; the
 * number it returns is what later calls for links, listings, ACLs and further lookups take. Those
 * numbers stay usable while the tree lives, unless take hands the descriptor to the caller. Stat
 * conversion, directory streams and file comparison stand as free functions beside the class.
 */
#include "platform/posix/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/posix/acl.h"
#include "platform/posix/rights.h"

namespace glimvor::platform {
namespace {

// With O_PATH, O_NOFOLLOW opens a final symbolic link itself instead of failing, and the entry
// needs no read permission.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kFirstLinkBuffer = 256;

UniqueFd openPath(int directory, const char* name) { return UniqueFd(::openat(directory, name, kPathFlags)); }

// File systems whose owners are another machine's, or nobody's: a user id
// there says nothing about who on this machine can change an entry.
constexpr std::array<unsigned long, 8> kForeignOwnerFileSystems = {
    FUSE_SUPER_MAGIC, 0xFF534D42UL /* CIFS */, 0xFE534D42UL /* SMB2 */, SMB_SUPER_MAGIC,
    V9FS_MAGIC,       0x786F4256UL /* vboxsf */, 0x6A656A63UL /* virtiofs */, CODA_SUPER_MAGIC};

NodeKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return NodeKind::Directory;
  if (S_ISREG(mode)) return NodeKind::RegularFile;
  if (S_ISLNK(mode)) return NodeKind::SymbolicLink;
  return NodeKind::Other;
}

}  // namespace

NodeInfo nodeInfo(const struct stat& st) {
  return {kindOf(st.st_mode),
          static_cast<unsigned>(st.st_uid),
          static_cast<unsigned>(st.st_gid),
          static_cast<unsigned>(st.st_mode & 07777),
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_nlink)};
}

LookedUp PosixTree::start() { return lookUp(AT_FDCWD, "."); }

LookedUp PosixTree::root() { return lookUp(AT_FDCWD, "/"); }

LookedUp PosixTree::lookUp(int directory, std::string_view name) {
  LookedUp found;
  UniqueFd node = openPath(directory, std::string(name).c_str());
  if (!node.valid()) {
    // An absent name is an answer, not a failure, so ENOENT leaves the error unset.
    if (errno != ENOENT) found.error = lastError();
    return found;
  }
  struct stat st {};
  if (::fstat(node.get(), &st) != 0) {
    found.error = lastError();
    return found;
  }
  // Held only after fstat succeeds, so a failed lookup adds nothing to held_.
  found.node = hold(std::move(node));
  found.info = nodeInfo(st);
  return found;
}

std::error_code PosixTree::readLink(int link, std::string& target) const {
  for (std::size_t size = kFirstLinkBuffer;; size *= 2) {
    target.resize(size);
    // An empty name reads the link the descriptor itself holds.
    const ssize_t n = ::readlinkat(link, "", target.data(), size);
    if (n < 0) return lastError();
    // readlinkat cuts silently, so a full buffer may hold only part of the target: one of exactly
    // 256 bytes fills the first buffer and is accepted on the second pass, with 512.
    if (static_cast<std::size_t>(n) < size) {
      target.resize(static_cast<std::size_t>(n));
      return {};
    }
  }
}

std::error_code PosixTree::listNames(int directory, std::vector<std::string>& names) const {
  // An O_PATH descriptor cannot be listed, so the same directory is opened again for reading,
  // through "." rather than its path.
  UniqueFd readable(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.valid()) return lastError();
  const Listing listing = openListing(readable);
  if (!listing) return lastError();
  // readdir tells its end from an error only by errno.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) return errno == 0 ? std::error_code{} : lastError();
    names.emplace_back(entry->d_name);
  }
}

AccessAcl PosixTree::accessAcl(int node) const { return accessAclOf(node); }

bool PosixTree::foreignOwners(int directory) const {
  struct statfs fs {};
  if (::fstatfs(directory, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return std::find(kForeignOwnerFileSystems.begin(), kForeignOwnerFileSystems.end(), type) !=
         kForeignOwnerFileSystems.end();
}

std::string PosixTree::userLabel(unsigned user) const {
  const std::string name = accountName(user);
  return "user " + (name.empty() ? std::to_string(user) : name + " (" + std::to_string(user) + ")");
}

std::string PosixTree::groupLabel(unsigned group) const {
  std::vector<char> buffer = accountBuffer();
  struct group entry {};
  struct group* found = nullptr;
  // getgrgid_r also returns 0 when no such group exists, and only the null result tells that;
  // gr_name points into buffer, which must outlive its use.
  const bool named = ::getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                     found != nullptr;
  return "group " + (named ? std::string(found->gr_name) + " (" + std::to_string(group) + ")" : std::to_string(group));
}

UniqueFd PosixTree::take(int node) {
  for (UniqueFd& fd : held_) {
    // The emptied entry stays in held_, so the tree no longer closes this descriptor.
    if (fd.get() == node) return UniqueFd(fd.release());
  }
  return UniqueFd();
}

int PosixTree::hold(UniqueFd fd) {
  if (!fd.valid()) return kNoNode;
  held_.push_back(std::move(fd));
  return held_.back().get();
}

Listing openListing(UniqueFd& fd) {
  Listing listing(::fdopendir(fd.get()));
  // After success closedir closes the descriptor, so keeping it in fd too would close it twice.
  if (listing) fd.release();
  return listing;
}

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace glimvor::platform
