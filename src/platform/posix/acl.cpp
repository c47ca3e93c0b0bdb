#include "platform/posix/acl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "platform/posix/fd.h"

namespace glimvor::platform {
namespace {

// An ACL as the kernel keeps it in its extended attribute: a 4-byte version,
// then 8-byte entries of a 2-byte tag, a 2-byte permission and a 4-byte id,
// little-endian. Only the entries that are the file's mode bits are read or
// changed here: the owner, the owning group, the mask and the others.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr char kNfs4Acl[] = "system.nfs4_acl";
constexpr unsigned kOwnerEntry = 0x01;
constexpr unsigned kNamedUserEntry = 0x02;
constexpr unsigned kOwningGroupEntry = 0x04;
constexpr unsigned kNamedGroupEntry = 0x08;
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

std::uint32_t littleEndian32(const Acl& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t bigEndian32(const Acl& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

}  // namespace

AccessAcl parsedAcl(const Acl& bytes) {
  AccessAcl acl;
  acl.state = AccessAcl::State::Unreadable;
  if (bytes.size() < kAclHeader || (bytes.size() - kAclHeader) % kAclEntry != 0) return acl;
  for (std::size_t at = kAclHeader; at < bytes.size(); at += kAclEntry) {
    const unsigned tag = static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8);
    const unsigned bits = bytes[at + 2] & 07u;
    const unsigned id = littleEndian32(bytes, at + 4);
    if (tag == kNamedUserEntry) {
      acl.named.push_back({AclEntry::Tag::User, id, bits});
    } else if (tag == kNamedGroupEntry) {
      acl.named.push_back({AclEntry::Tag::Group, id, bits});
    } else if (tag == kOwningGroupEntry) {
      acl.owningGroupBits = bits;
    } else if (tag == kMaskEntry) {
      acl.mask = bits;
    } else if (tag != kOwnerEntry && tag != kOtherEntry) {
      return acl;  // an entry this judge does not know
    }
  }
  acl.state = AccessAcl::State::Entries;
  return acl;
}

bool beyondModeBits(const Acl& bytes) {
  if (bytes.size() < 4) return true;
  const std::uint32_t count = bigEndian32(bytes, 0);
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes.size() < at + 16) return true;
    const std::uint32_t length = bigEndian32(bytes, at + 12);
    at += 16;
    if (length > bytes.size() - at) return true;
    const std::string who(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    if (who != "OWNER@" && who != "GROUP@" && who != "EVERYONE@") return true;
    at += (length + 3) / 4 * 4;
  }
  return false;
}


AccessAcl accessAclOf(int node) {
  const std::string path = procPathOf(node);
  UniqueFd directory;  // without /proc, a directory is asked through a descriptor for reading; a file is not opened for it
  const auto read = [&](const char* name, Acl& bytes) {
    if (directory.valid()) return readAcl([&](void* b, std::size_t n) { return ::fgetxattr(directory.get(), name, b, n); }, bytes);
    return readAcl([&](void* b, std::size_t n) { return ::getxattr(path.c_str(), name, b, n); }, bytes);
  };
  AccessAcl unreadable;
  unreadable.state = AccessAcl::State::Unreadable;
  Acl bytes;
  std::error_code error = read(kAccessAcl, bytes);
  if (error == std::errc::no_such_file_or_directory) {
    directory.reset(::openat(node, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = directory.valid() ? read(kAccessAcl, bytes) : error;
  }
  if (error) return unreadable;
  if (!bytes.empty()) return parsedAcl(bytes);
  if (read(kNfs4Acl, bytes)) return unreadable;
  return !bytes.empty() && beyondModeBits(bytes) ? unreadable : AccessAcl{};
}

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

std::error_code readOldAcl(int directory, const std::string& target, std::uint64_t device, std::uint64_t inode, Acl& acl) {
  const auto opened = [&](int flags, UniqueFd& fd) -> std::error_code {
    fd.reset(::openat(directory, target.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return lastError();
    if (static_cast<std::uint64_t>(st.st_dev) != device || static_cast<std::uint64_t>(st.st_ino) != inode) {
      return std::make_error_code(std::errc::resource_unavailable_try_again);  // swapped since the lookup
    }
    return {};
  };
  UniqueFd old;
  if (const std::error_code error = opened(O_PATH, old)) return error;
  const std::string path = procPathOf(old.get());
  const std::error_code error = readAcl([&](void* b, std::size_t n) { return ::getxattr(path.c_str(), kAccessAcl, b, n); }, acl);
  if (error != std::errc::no_such_file_or_directory) return error;
  if (const std::error_code reopened = opened(O_RDONLY | O_NONBLOCK | O_NOCTTY, old)) return reopened;
  return readAcl([&](void* b, std::size_t n) { return ::fgetxattr(old.get(), kAccessAcl, b, n); }, acl);
}

std::error_code readDefaultAcl(int directory, Acl& acl) {
  return readAcl([&](void* b, std::size_t n) { return ::fgetxattr(directory, kDefaultAcl, b, n); }, acl);
}

std::error_code setAccessAcl(int file, const Acl& acl) {
  if (acl.empty()) {
    // What a default ACL of the directory put on it, the old file did not have.
    if (::fremovexattr(file, kAccessAcl) != 0 && !noAcl(errno)) return lastError();
  } else if (::fsetxattr(file, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
    return lastError();
  }
  return {};
}

}  // namespace glimvor::platform
