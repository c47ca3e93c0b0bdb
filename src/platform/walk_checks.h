#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/walk_tree.h"
#include "platform/writers.h"

// The checks of one step of the walk, asked of the tree: who could have put an
// entry where it was found, and whether each of them could use it as the walk
// means to. The walk (walk.h) decides when each is asked.

namespace glimvor::platform::resolution {

// The writers of `node` (writers.h); for a folder, its file system counts too.
template <WalkTree Tree>
Writers writersOfNode(Tree& tree, const typename Tree::Handle& node, const NodeInfo& info, const std::string& path,
                      bool folder) {
  const bool groupMayWrite = (info.permissions & kGroupWrite) != 0;
  const bool foreign = folder && tree.foreignOwners(node);
  return writersOf(info, path, tree.runningUser(), foreign, groupMayWrite && tree.hasAcl(node));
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
// carried there. Only its owner may rename another's entry in a sticky
// folder, so its other writers are not carried into an entry of root, of the
// running user or of the folder's owner.
inline Writers carriedInto(const Writers& carried, const NodeInfo& folder, const Writers& folderWriters,
                           const NodeInfo& entry, unsigned runningUser) {
  Writers into = carried;
  const bool sticky = (folder.permissions & kSticky) != 0;
  const unsigned owner = entry.kind == NodeKind::Missing ? runningUser : entry.owner;
  const bool guarded = sticky && (owner == 0 || owner == runningUser || owner == folder.owner);
  for (const Writer& writer : folderWriters) {
    const bool folderOwner = writer.kind == Writer::Kind::User && writer.id == folder.owner;
    if (!guarded || folderOwner) addWriter(into, writer);
  }
  return into;
}

// The first of `writers` that may not use `node` (now `info`) as `need` asks, if any.
template <WalkTree Tree>
const Writer* outOfReach(Tree& tree, const Writers& writers, const typename Tree::Handle& node, const NodeInfo& info,
                         Access need) {
  if (writers.empty()) return nullptr;
  const bool acl = tree.hasAcl(node);
  for (const Writer& writer : writers) {
    const std::vector<unsigned> groups =
        writer.kind == Writer::Kind::User ? tree.groupsOf(writer.id) : std::vector<unsigned>{};
    if (!mayAccess(writer, groups, info, acl, need)) return &writer;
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
