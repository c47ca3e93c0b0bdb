#include "platform/rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace glimvor::platform {
namespace {

std::vector<char> accountBuffer() { return std::vector<char>(16384); }

std::string because(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Account {
  gid_t group;
  std::vector<gid_t> groups;  // the supplementary groups, the account's own group among them
};

// The user's group and groups from the account database; a user id without
// an account gets the folder's group and no others.
Account accountOf(uid_t user, gid_t folderGroup) {
  std::vector<char> buffer = accountBuffer();
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {folderGroup, {}};
  }
  Account account{found->pw_gid, std::vector<gid_t>(64)};
  int count = static_cast<int>(account.groups.size());
  if (::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count) < 0) {
    account.groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count);
  }
  account.groups.resize(static_cast<std::size_t>(count));
  return account;
}

bool rootIsGone(uid_t user, gid_t group) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return false;
  if (ruid != user || euid != user || suid != user || rgid != group || egid != group || sgid != group) return false;
  return ::setuid(0) != 0 && ::seteuid(0) != 0;
}

}  // namespace

std::string accountName(unsigned user) {
  std::vector<char> buffer = accountBuffer();
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

std::string takeFolderOwnersRights() {
  if (::geteuid() != 0) return {};
  struct stat folder {};
  if (::stat(".", &folder) != 0) return because("cannot examine the current folder");
  if (folder.st_uid == 0) return {};
  const Account account = accountOf(folder.st_uid, folder.st_gid);
  if (::setgroups(account.groups.size(), account.groups.data()) != 0) return because("cannot take the folder owner's groups");
  if (::setresgid(account.group, account.group, account.group) != 0) return because("cannot take the folder owner's group");
  if (::setresuid(folder.st_uid, folder.st_uid, folder.st_uid) != 0) return because("cannot take the folder owner's user id");
  if (!rootIsGone(folder.st_uid, account.group)) return "root's rights could still be regained; stopping";
  return {};
}

}  // namespace glimvor::platform
