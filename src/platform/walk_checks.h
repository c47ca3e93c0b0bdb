#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/walk_tree.h"
#include "platform/writers.h"

// The checks of one step of the walk, asked of the tree: who could have put an
// entry where it was found, and whether each of them could use it as the walk
// means to. The walk (walk.h) decides when each is asked.

namespace glimvor::platform::resolution {

// The writers of `node` (writers.h), or with `movers` those who could move
// the folder `node`; for a folder, its file system counts too. Its ACL is asked only where the group bits, which show its mask,
// allow writing: elsewhere no entry of it can. A group of one user's own
// (what a umask of 002 makes shared) counts as that user alone.
template <WalkTree Tree>
Writers writersOfNode(Tree& tree, const typename Tree::Handle& node, const NodeInfo& info, const std::string& path,
                      bool folder, bool movers = false) {
  const bool foreign = folder && tree.foreignOwners(node);
  const AccessAcl acl = (info.permissions & kGroupWrite) != 0 ? tree.accessAcl(node) : AccessAcl{};
  Writers writers = writersOf(info, acl, path, tree.runningUser(), foreign, movers);
  // Where everyone may write, a group adds nothing, and the account database
  // costs more than the rest of a small run (a sticky /tmp is on most ways).
  const bool everyone = std::any_of(writers.begin(), writers.end(),
                                    [](const Writer& writer) { return writer.kind == Writer::Kind::Everyone; });
  if (everyone) return writers;
  Writers own;
  for (Writer writer : writers) {
    if (writer.kind == Writer::Kind::Group) {
      if (const std::optional<unsigned> user = tree.privateGroupOf(writer.id)) {
        if (*user == 0 || *user == tree.runningUser()) continue;
        writer = {Writer::Kind::User, *user, path, "its group is that user's own", {}};
      }
    }
    addWriter(own, writer);
  }
  return own;
}

// `writer` named for the sysop. Only a refusal needs the name: the account
// database costs more than the rest of a small run.
template <WalkTree Tree>
Writer labelled(Tree& tree, Writer writer) {
  if (writer.kind == Writer::Kind::User) writer.label = tree.userLabel(writer.id);
  if (writer.kind == Writer::Kind::Group) writer.label = tree.groupLabel(writer.id);
  if (writer.kind == Writer::Kind::Everyone) writer.label = "every account";
  return writer;
}

// Everyone who could have put an entry of `entry` under its name in a folder
// of `folder` whose own writers are `folderWriters`, `carried` having been
// carried there. A sticky folder stops renames out of it, not moves in nor
// hard links under a free name: only a folder, which has no hard links and
// can be moved only by one who may write it, is taken as placed by its
// owner, the sticky folder's owner or one who may write it (`entryWriters`).
inline Writers carriedInto(const Writers& carried, const NodeInfo& folder, const Writers& folderWriters,
                           const NodeInfo& entry, const Writers& entryWriters) {
  Writers into = carried;
  const bool guarded = (folder.permissions & kSticky) != 0 && entry.kind == NodeKind::Directory;
  for (const Writer& writer : folderWriters) {
    const bool folderOwner = writer.kind == Writer::Kind::User && writer.id == folder.owner;
    if (!guarded || folderOwner) addWriter(into, writer);
  }
  if (guarded) addWriters(into, entryWriters);
  return into;
}

// The first of `writers` that may not use `node` (now `info`) as `need` asks, if any.
template <WalkTree Tree>
const Writer* outOfReach(Tree& tree, const Writers& writers, const typename Tree::Handle& node, const NodeInfo& info,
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

// `writer` could have arranged the way, but may not `need` what is at its end.
template <WalkTree Tree>
Problem beyond(Tree& tree, const Writer& writer, std::string need) {
  Problem problem = Problem::of(Problem::Kind::BeyondWriter);
  problem.writer = labelled(tree, writer);
  problem.need = std::move(need);
  return problem;
}

// Why the link `info` may not be followed, in a folder whose writers are
// `folderWriters`: none in an open folder, elsewhere only root's and the
// running user's.
template <WalkTree Tree>
Problem linkProblem(Tree& tree, const Writers& folderWriters, const NodeInfo& info) {
  Problem problem;
  if (!folderWriters.empty()) {
    problem.kind = Problem::Kind::LinkInOpenFolder;
    problem.writer = labelled(tree, folderWriters.front());
  } else if (info.owner != 0 && info.owner != tree.runningUser()) {
    problem.kind = Problem::Kind::UntrustedLink;
    problem.linkOwner = info.owner;
    problem.ownerLabel = tree.userLabel(info.owner);
  }
  return problem;
}

// Why the regular file `found` may not be read, `carried` having been carried
// to it: a hard link of another's, or a carried writer that may not read it.
template <WalkTree Tree>
Problem inputProblem(Tree& tree, const LookedUp<typename Tree::Handle>& found, const Writers& carried) {
  if (found.info.links > 1 && found.info.owner != 0 && found.info.owner != tree.runningUser()) {
    Problem problem = Problem::of(Problem::Kind::SharedHardLink);
    problem.links = found.info.links;
    problem.linkOwner = found.info.owner;
    problem.ownerLabel = tree.userLabel(found.info.owner);
    return problem;
  }
  if (const Writer* writer = outOfReach(tree, carried, found.node, found.info, Access::Read)) {
    return beyond(tree, *writer, "read");
  }
  return {};
}

}  // namespace glimvor::platform::resolution
