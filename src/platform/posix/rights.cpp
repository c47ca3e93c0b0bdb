/*
 * Moves a run started as root over to the account that owns the run directory, and looks up
 * accounts for that and for messages. The process's effective id, the owner's account and the
 * kernel's overflow id go into decideRights; only its TakeOwner answer leads to system calls that
 * change ids. Those calls run from groups to group to user, and a last check then tries to become
 * root again. What was reached is kept in identity_, which identity() reads later, so the rights
 * must be taken first.
 */
#include "platform/posix/rights.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/process.h"
#include "platform/posix/tree.h"

namespace glimvor::platform {
namespace {

constexpr unsigned kDefaultOverflowUser = 65534;

// The id the kernel shows for an owner outside this user namespace.
unsigned overflowUser() {
  const UniqueFd fd(::open("/proc/sys/kernel/overflowuid", O_RDONLY | O_CLOEXEC));
  char text[16] = {};
  const ssize_t n = fd.valid() ? ::read(fd.get(), text, sizeof text - 1) : -1;
  unsigned user = kDefaultOverflowUser;
  // On text that is no number from_chars leaves `user` alone, so the default stands then as it
  // does when the file can't be read.
  if (n > 0) std::from_chars(text, text + n, user);
  return user;
}

// The step of taking the rights for the directory `where` that failed, for the reason errno now gives.
Problem notTaken(const char* step, const std::string& where) {
  // Reads errno, so call it straight after the failed step, before another call can overwrite it.
  Problem problem = Problem::at(Problem::Kind::RightsNotTaken, where, {errno, std::generic_category()});
  problem.detail = RightsStep{step};
  return problem;
}

// All three ids must match, since a saved id of 0 would be enough to regain root. The attempts at
// the end must fail; `user` must not be 0.
bool rootIsGone(uid_t user, gid_t group) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return false;
  if (ruid != user || euid != user || suid != user || rgid != group || egid != group || sgid != group) return false;
  return ::setuid(0) != 0 && ::seteuid(0) != 0;
}

}  // namespace

std::vector<char> accountBuffer() { return std::vector<char>(16384); }

std::optional<Account> accountOf(unsigned user) {
  std::vector<char> buffer = accountBuffer();
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // With 70 groups the 64 slots are too few: the call returns -1 and sets count to 70, and the
  // second call fills the enlarged list.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return Account{found->pw_gid, {groups.begin(), groups.end()}};
}

// Beside the system calls it makes; it leaves what `identity` then tells.
Problem PosixProcess::takeDirectoryOwnersRights(const RunDirectory& directory) {
  const bool root = ::geteuid() == 0;
  identity_.user = static_cast<unsigned>(::geteuid());
  identity_.why = root ? RunIdentity::Why::StayedRoot : RunIdentity::Why::OwnRights;
  identity_.directory = directory.path;
  const auto owner = static_cast<uid_t>(directory.owner);
  // Asked only where it decides something: the account database costs more
  // than the rest of a run on a small BBS.
  const std::optional<Account> account = root && owner != 0 ? accountOf(owner) : std::nullopt;
  RightsDecision decision = decideRights(directory, root, account.has_value(), overflowUser());
  if (auto* refused = std::get_if<OwnedBy>(&decision.problem.detail)) refused->label = PosixTree().userLabel(owner);
  if (decision.choice != RightsChoice::TakeOwner) return decision.problem;
  const std::vector<gid_t> groups(account->groups.begin(), account->groups.end());
  // Groups and group go first: once setresuid has given up root, the process may no longer change
  // them.
  if (::setgroups(groups.size(), groups.data()) != 0) return notTaken("its groups", directory.path);
  if (::setresgid(account->group, account->group, account->group) != 0) return notTaken("its group", directory.path);
  if (::setresuid(owner, owner, owner) != 0) return notTaken("its user id", directory.path);
  identity_.user = static_cast<unsigned>(owner);
  identity_.why = RunIdentity::Why::DirectoryOwner;
  if (!rootIsGone(owner, account->group)) {
    // The check leaves no dependable errno, and notTaken reports whatever is there.
    errno = EPERM;
    return notTaken("root's rights could still be regained", directory.path);
  }
  return {};
}

std::string accountName(unsigned user) {
  std::vector<char> buffer = accountBuffer();
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  // Copied into the returned string before `buffer`, which holds the name, is freed.
  return found->pw_name;
}

}  // namespace glimvor::platform
