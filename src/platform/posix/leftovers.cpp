#include "platform/posix/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/posix/tree.h"
#include "platform/posix/fd.h"

namespace glimvor::platform {
namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kTemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryRandomLength = 8;

// A leftover is a regular file under one of our temporary names that no live
// run holds locked; it is removed only when, under our lock, the name still
// leads to it. In an open directory only the running user's own are taken.
void removeIfLeftover(int directory, const char* name, bool openDirectory) {
  struct stat named {}, locked {}, again {};
  const auto acceptable = [&](const struct stat& st) {
    return S_ISREG(st.st_mode) && !(openDirectory && st.st_uid != ::geteuid());
  };
  if (::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(named)) return;
  const UniqueFd fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (::fstat(fd.get(), &locked) != 0 || !acceptable(locked) || !sameFile(locked, named)) return;
  if (::fstatat(directory, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(again, locked)) return;
  ::unlinkat(directory, name, 0);
}

}  // namespace

std::string temporaryName(std::string_view target, std::mt19937& random) {
  std::string name = std::string(target) + std::string(kTemporaryInfix);
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryAlphabet.size() - 1);
  for (std::size_t i = 0; i < kTemporaryRandomLength; ++i) name += kTemporaryAlphabet[pick(random)];
  return name;
}

bool isTemporaryName(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + kTemporaryInfix.size() + kTemporaryRandomLength) return false;
  if (!name.starts_with(target) || name.substr(target.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  return name.substr(target.size() + kTemporaryInfix.size()).find_first_not_of(kTemporaryAlphabet) == std::string_view::npos;
}

void removeLeftovers(int directory, std::string_view target, bool openDirectory) {
  // The listing gets a descriptor of its own.
  UniqueFd own(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return;
  const Listing listing = openListing(own);
  if (!listing) return;
  ::rewinddir(listing.get());  // the duplicate shares its offset with `directory`
  while (const dirent* entry = ::readdir(listing.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (isTemporaryName(entry->d_name, target)) removeIfLeftover(directory, entry->d_name, openDirectory);
  }
}

}  // namespace glimvor::platform
