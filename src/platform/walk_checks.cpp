#include "platform/walk_checks.h"

#include <algorithm>

#include "platform/cp437.h"

namespace glimvor::platform {
std::vector<std::string> caselessMatches(const std::vector<std::string>& names, std::string_view part) {
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (cp437::sameIgnoringCase(candidate, part)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

Writer labelled(const WalkTree& tree, Writer writer) {
  if (writer.kind == Writer::Kind::User) writer.label = tree.userLabel(writer.id);
  if (writer.kind == Writer::Kind::Group) writer.label = tree.groupLabel(writer.id);
  if (writer.kind == Writer::Kind::Everyone) writer.label = "every account";
  return writer;
}

// A sticky folder stops renames out of it, not moves in nor hard links under
// a free name: only a folder, which has no hard links and can be moved only
// by one who may write it, is taken as placed by its owner, the sticky
// folder's owner or one who may write it.
bool placedByMovers(const NodeInfo& folder, const NodeInfo& entry) {
  return (folder.permissions & kSticky) != 0 && entry.kind == NodeKind::Folder;
}

Writers carriedInto(const Writers& carried, const NodeInfo& folder, const Writers& folderWriters,
                    const NodeInfo& entry, const Writers& entryWriters) {
  Writers into = carried;
  const bool guarded = placedByMovers(folder, entry);
  for (const Writer& writer : folderWriters) {
    const bool folderOwner = writer.kind == Writer::Kind::User && writer.id == folder.owner;
    if (!guarded || folderOwner) addWriter(into, writer);
  }
  if (guarded) addWriters(into, entryWriters);
  return into;
}

const Writer* outOfReach(const WalkTree& tree, const Writers& writers, int node, const NodeInfo& info,
                         Access need) {
  if (writers.empty()) return nullptr;
  const Rights rights = rightsOf(info.permissions, info.owner, info.group, tree.accessAcl(node));
  for (const Writer& writer : writers) {
    const std::optional<std::vector<unsigned>> groups =
        writer.kind == Writer::Kind::User ? tree.groupsOf(writer.id) : std::nullopt;
    if (!mayAccess(writer, groups, rights, need)) return &writer;
  }
  return nullptr;
}

Problem beyond(const WalkTree& tree, const Writer& writer, std::string need) {
  return Problem::of(Problem::Kind::BeyondWriter, OutOfReach{labelled(tree, writer), std::move(need)});
}

Problem linkProblem(const WalkTree& tree, const Writers& folderWriters, const NodeInfo& info, unsigned user) {
  if (!folderWriters.empty()) {
    return Problem::of(Problem::Kind::LinkInOpenFolder, labelled(tree, folderWriters.front()));
  }
  if (info.owner != 0 && info.owner != user) {
    return Problem::of(Problem::Kind::UntrustedLink, OwnedBy{info.owner, tree.userLabel(info.owner)});
  }
  return {};
}

Problem inputProblem(const WalkTree& tree, const LookedUp& found, const Writers& carried, unsigned user) {
  if (found.info.links > 1 && found.info.owner != 0 && found.info.owner != user) {
    const OwnedBy owner{found.info.owner, tree.userLabel(found.info.owner)};
    return Problem::of(Problem::Kind::SharedHardLink, SharedLinks{found.info.links, owner});
  }
  if (const Writer* writer = outOfReach(tree, carried, found.node, found.info, Access::Read)) {
    return beyond(tree, *writer, "read");
  }
  return {};
}

Writers writersOfNode(WalkTree& tree, int node, const NodeInfo& info, const std::string& path, unsigned user,
                      bool movers) {
  // Its ACL is asked only where the group bits, which show its mask, allow
  // writing: elsewhere no entry of it can.
  const bool foreign = info.kind == NodeKind::Folder && tree.foreignOwners(node);
  const AccessAcl acl = (info.permissions & kGroupWrite) != 0 ? tree.accessAcl(node) : AccessAcl{};
  Writers writers = writersOf(info, acl, path, user, foreign, movers);
  // Where everyone may write, a group adds nothing, and the account database
  // costs more than the rest of a small run (a sticky /tmp is on most ways).
  const bool everyone = std::any_of(writers.begin(), writers.end(),
                                    [](const Writer& writer) { return writer.kind == Writer::Kind::Everyone; });
  if (everyone) return writers;
  Writers own;
  for (Writer writer : writers) {
    if (writer.kind == Writer::Kind::Group) {
      if (const std::optional<unsigned> owner = tree.privateGroupOf(writer.id)) {
        if (*owner == 0 || *owner == user) continue;
        writer = {Writer::Kind::User, *owner, path, "its group is that user's own", {}};
      }
    }
    addWriter(own, writer);
  }
  return own;
}

Writers inputWriters(WalkTree& tree, const Resolved& found, unsigned user) {
  Writers writers = found.carried;
  addWriters(writers, writersOfNode(tree, found.node, found.info, joined(found.folderPath, found.name), user));
  return writers;
}

Problem problemForReading(const Resolved& found) {
  if (found.problem) return found.problem;
  if (found.info.kind == NodeKind::Missing) {
    return Problem::of(Problem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (found.info.kind != NodeKind::RegularFile) return Problem::of(Problem::Kind::NotRegularFile);
  return {};
}

Problem problemForReplacing(const Resolved& found) {
  if (found.problem) return found.problem;
  if (found.info.kind != NodeKind::Missing && found.info.kind != NodeKind::RegularFile) {
    return Problem::of(Problem::Kind::NotRegularFile);
  }
  return {};
}

}  // namespace glimvor::platform
