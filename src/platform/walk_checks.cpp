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
// by one who may write it, is taken as placed by those who could move it in.
bool placedByMovers(const NodeInfo& folder, const NodeInfo& entry) {
  return (folder.permissions & kSticky) != 0 && entry.kind == NodeKind::Folder;
}

namespace {

// Who could have moved a folder into the sticky folder `folder` of
// `folderRights`, whose own writers are `folderWriters`: the sticky folder's
// owner, and of `entryMovers` (the moved folder's owner and those who may
// write it) those whom some entry of the sticky folder could let in (write
// and search) under some set of groups; moving a folder in needs that as
// well. Everyone stands for the sticky folder's own writers. Dropping a
// mover loosens the verdict, so "could" is asked for some set of groups,
// never for every member.
Writers movedInBy(const NodeInfo& folder, const std::string& folderPath, const Rights& folderRights,
                  const Writers& folderWriters, const Writers& entryMovers, unsigned user) {
  Writers movers;
  if (folder.owner != 0 && folder.owner != user) {
    movers.push_back({Writer::Kind::User, folder.owner, folderPath, "it belongs to that user", {}, Writer::Via::Owner});
    for (const Writer& writer : folderWriters) {
      if (writer.kind == Writer::Kind::User && writer.id == folder.owner) movers.back() = writer;
    }
  }
  for (const Writer& mover : entryMovers) {
    if (mover.kind == Writer::Kind::Everyone) {
      addWriters(movers, folderWriters);
    } else if (mightAccess(mover, folderRights, Access::WriteIn)) {
      addWriter(movers, mover);
    }
  }
  return movers;
}

}  // namespace

Writers carriedInto(const WalkTree& tree, const Writers& carried, int folderNode, const NodeInfo& folder,
                    const std::string& folderPath, const Writers& folderWriters, const NodeInfo& entry, const Writers& entryMovers, unsigned user) {
  Writers into = carried;
  if (!placedByMovers(folder, entry)) {
    addWriters(into, folderWriters);
    return into;
  }
  const Rights rights = rightsOf(folder.permissions, folder.owner, folder.group, tree.accessAcl(folderNode));
  addWriters(into, movedInBy(folder, folderPath, rights, folderWriters, entryMovers, user));
  return into;
}

const Writer* firstDenied(const WalkTree& tree, const Writers& writers, int node, const NodeInfo& info,
                         Access need) {
  if (writers.empty()) return nullptr;
  const Rights rights = rightsOf(info.permissions, info.owner, info.group, tree.accessAcl(node));
  for (const Writer& writer : writers) {
    if (!mayAccess(writer, rights, need)) return &writer;
  }
  return nullptr;
}

Problem writerMayNot(const WalkTree& tree, const Writer& writer, std::string need) {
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

namespace {

// What would let `writer` read a file of `info` with the ACL `acl` and
// change no other entry's effective rights, tried on the model: the owning
// group's read bit where there is no ACL, else a named entry under the mask
// kept as it is (setfacl -n), which grants only where the mask has read.
OutOfReach::Grant readGrant(const Writer& writer, const NodeInfo& info, const AccessAcl& acl) {
  using Grant = OutOfReach::Grant;
  if (writer.kind == Writer::Kind::Everyone || (writer.kind == Writer::Kind::User && writer.id == info.owner)) {
    return Grant::None;
  }
  if (acl.state == AccessAcl::State::Unreadable) return Grant::None;
  const auto grantsRead = [&](unsigned permissions, const AccessAcl& changed) {
    return mayAccess(writer, rightsOf(permissions, info.owner, info.group, changed), Access::Read);
  };
  if (writer.kind == Writer::Kind::Group && acl.state == AccessAcl::State::None && writer.id == info.group) {
    return grantsRead(info.permissions | 0040, acl) ? Grant::GroupBit : Grant::None;
  }
  AccessAcl changed = acl;
  if (changed.state == AccessAcl::State::None) {
    changed.state = AccessAcl::State::Entries;
    changed.owningGroupBits = (info.permissions >> 3) & 07;
    changed.mask = changed.owningGroupBits;  // setfacl -n makes the mask of the group bits
  }
  const AclEntry::Tag tag = writer.kind == Writer::Kind::Group ? AclEntry::Tag::Group : AclEntry::Tag::User;
  std::erase_if(changed.named, [&](const AclEntry& entry) { return entry.tag == tag && entry.id == writer.id; });
  changed.named.push_back({tag, writer.id, 04});
  if (!grantsRead(info.permissions, changed)) return Grant::None;
  return tag == AclEntry::Tag::Group ? Grant::GroupEntry : Grant::UserEntry;
}

}  // namespace

Problem inputProblem(const WalkTree& tree, const LookedUp& found, const Writers& carried, unsigned user) {
  if (found.info.links > 1 && found.info.owner != 0 && found.info.owner != user) {
    const OwnedBy owner{found.info.owner, tree.userLabel(found.info.owner)};
    return Problem::of(Problem::Kind::SharedHardLink, SharedLinks{found.info.links, owner});
  }
  if (const Writer* writer = firstDenied(tree, carried, found.node, found.info, Access::Read)) {
    Problem problem = writerMayNot(tree, *writer, "read");
    std::get<OutOfReach>(problem.detail).grant = readGrant(*writer, found.info, tree.accessAcl(found.node));
    return problem;
  }
  return {};
}

}  // namespace glimvor::platform
