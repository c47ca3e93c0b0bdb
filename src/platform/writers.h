#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

// Who could have changed a name, and what they could reach themselves, judged
// by mode bits alone. The walk (walk.h) asks these on every step;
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
inline constexpr unsigned kOtherWrite = 0002;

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

// The writers of an entry `info` at `where`, the run being `runningUser`'s:
// its owner unless root or the running user, its group when the group bits
// allow writing (an access ACL's mask shows there, `acl` says whether it is
// one), everyone when the other bits do, and everyone on a file system whose
// owners say nothing about this machine's accounts (`foreign`).
inline Writers writersOf(const NodeInfo& info, const std::string& where, unsigned runningUser, bool foreign,
                         bool acl) {
  Writers writers;
  if (foreign) {
    writers.push_back({Writer::Kind::Everyone, 0, where, "its file system does not keep this machine's owners", {}});
  }
  if ((info.permissions & kOtherWrite) != 0) {
    writers.push_back({Writer::Kind::Everyone, 0, where, "anyone may write it", {}});
  }
  if (info.owner != 0 && info.owner != runningUser) {
    writers.push_back({Writer::Kind::User, info.owner, where, "it belongs to that user", {}});
  }
  if ((info.permissions & kGroupWrite) != 0) {
    writers.push_back({Writer::Kind::Group, info.group, where,
                       acl ? "its access ACL lets accounts write it" : "its group may write it", {}});
  }
  return writers;
}

// What a walk asks of an entry: to pass through it, read it, or write in it.
enum class Access : unsigned { Read = 04, Write = 02, Search = 01 };

// Whether `writer` (of account groups `groups`, for a user) may `need` the
// entry `info` by its mode bits; an entry with an access ACL (`acl`) counts
// by its other bits only.
inline bool mayAccess(const Writer& writer, const std::vector<unsigned>& groups, const NodeInfo& info, bool acl,
                      Access need) {
  const auto bit = static_cast<unsigned>(need);
  const bool other = (info.permissions & bit) != 0;
  const bool group = !acl && (info.permissions & (bit << 3)) != 0;
  switch (writer.kind) {
    case Writer::Kind::Everyone:
      return other;
    case Writer::Kind::Group:
      return other || (group && info.group == writer.id);
    case Writer::Kind::User:
      return info.owner == writer.id || other ||
             (group && std::find(groups.begin(), groups.end(), info.group) != groups.end());
  }
  return false;
}

}  // namespace glimvor::platform
