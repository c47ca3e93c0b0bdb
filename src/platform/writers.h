#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/file_system.h"

// Who could have changed a name, and what they may use themselves, judged
// by the kernel's own rules (access.h). The walk (walk.h) asks these on every step;
// they know nothing of how the nodes were found.

namespace glimvor::platform {

enum class NodeKind { Missing, Directory, RegularFile, SymbolicLink, Other };

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned permissions = 0;  // the nine permission bits and the three above them
  // Which node it is: equal for two looks at the same file, whatever its names.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 1;  // its hard links
};

inline constexpr unsigned kSticky = 01000;
inline constexpr unsigned kGroupWrite = 0020;

using Writers = std::vector<Writer>;

// Adds `writer` unless the same accounts are there already.
inline void addWriter(Writers& writers, const Writer& writer) {
  const bool known = std::any_of(writers.begin(), writers.end(), [&](const Writer& w) { return w.sameAs(writer); });
  if (!known) writers.push_back(writer);
}

// Every writer of `more` added to `writers`.
inline void addWriters(Writers& writers, const Writers& more) {
  for (const Writer& writer : more) addWriter(writers, writer);
}

// The writers of an entry `info` at `where` with the access ACL `acl`, the
// run being `runningUser`'s: whoever could change its names, or for a file
// its bytes (a directory needs write and search, a file write): its owner, each
// named user, each group whose entry grants it under the mask, everyone when
// the others' entry does; never root or the running user. Everyone too where
// the ACL could not be read in full and the group bits allow it, and on a
// file system whose owners say nothing about this machine's accounts
// (`foreign`). Those whom the rights grant `change` (writersOf and moversOf say which).
inline Writers writersWith(Access change, const NodeInfo& info, const AccessAcl& acl, const std::string& where,
                           unsigned runningUser, bool foreign) {
  using Via = Writer::Via;
  const Rights rights = rightsOf(info.permissions, info.owner, info.group, acl);
  const auto someone = [&](unsigned id) { return id != 0 && id != runningUser; };
  const bool ours = runningUser != 0 && info.owner == runningUser;
  Writers writers;
  if (foreign) {
    writers.push_back(
        {Writer::Kind::Everyone, 0, where, "its file system does not keep this machine's owners", {}, Via::Unknown, ours});
  }
  if (grants(rights.otherBits, change)) {
    addWriter(writers, {Writer::Kind::Everyone, 0, where, "anyone may write it", {}, Via::Others, ours});
  }
  if (rights.unknown && grants(rights.groupBits, change)) {
    addWriter(writers, {Writer::Kind::Everyone, 0, where, "its ACL cannot be read in full and its group bits allow writing",
                        {}, Via::Unknown, ours});
  }
  if (someone(info.owner)) writers.push_back({Writer::Kind::User, info.owner, where, "it belongs to that user", {}, Via::Owner});
  if (!rights.unknown && grants(rights.groupBits & rights.mask, change)) {
    writers.push_back({Writer::Kind::Group, info.group, where, "its group may write it", {}, Via::OwningGroup, ours});
  }
  for (const AclEntry& entry : rights.named) {
    if (!grants(entry.bits & rights.mask, change)) continue;
    if (entry.tag == AclEntry::Tag::User && someone(entry.id) && entry.id != info.owner) {
      addWriter(writers, {Writer::Kind::User, entry.id, where, "its access ACL lets that user write it", {},
                          Via::NamedEntry, ours});
    } else if (entry.tag == AclEntry::Tag::Group) {
      addWriter(writers, {Writer::Kind::Group, entry.id, where, "its access ACL lets that group write it", {},
                          Via::NamedEntry, ours});
    }
  }
  return writers;
}

// Whoever could change the names of the directory `info`, or the bytes of the file `info`.
inline Writers writersOf(const NodeInfo& info, const AccessAcl& acl, const std::string& where, unsigned runningUser,
                         bool foreign) {
  const Access change = info.kind == NodeKind::Directory ? Access::WriteIn : Access::Write;
  return writersWith(change, info, acl, where, runningUser, foreign);
}

// Whoever could move the directory `info` into another directory, which needs write
// to it alone (changing its ".." needs no search).
inline Writers moversOf(const NodeInfo& info, const AccessAcl& acl, const std::string& where, unsigned runningUser,
                        bool foreign) {
  return writersWith(Access::Write, info, acl, where, runningUser, foreign);
}

// Whether `writer` may `need` an entry of `rights` whatever groups its
// processes hold, as the kernel decides: no account database tells which
// groups those are (a second entry for a gid, a member in gshadow alone, a
// session from before a change), and a group-class entry shadows the
// others', so holding more groups may grant less, and holding fewer too.
inline bool mayAccess(const Writer& writer, const Rights& rights, Access need) {
  switch (writer.kind) {
    case Writer::Kind::Everyone:
      return everyoneMay(rights, need);
    case Writer::Kind::Group:
      return groupMay(rights, writer.id, need);
    case Writer::Kind::User:
      return accountMay(rights, writer.id, std::nullopt, need);
  }
  return false;
}

// Whether `writer` could `need` an entry of `rights` under at least one set
// of groups its processes might hold: whether it could have done what needs it.
inline bool mightAccess(const Writer& writer, const Rights& rights, Access need) {
  switch (writer.kind) {
    case Writer::Kind::Everyone:
      return anyoneMight(rights, need);
    case Writer::Kind::Group:
      return groupMight(rights, writer.id, need);
    case Writer::Kind::User:
      return accountMight(rights, writer.id, need);
  }
  return true;
}

}  // namespace glimvor::platform
