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

// A sticky directory stops renames out of it, not moves in nor hard links under
// a free name: only a directory, which has no hard links and can be moved only
// by one who may write it, is taken as placed by those who could move it in.
bool placedByMovers(const NodeInfo& directory, const NodeInfo& entry) {
  return (directory.permissions & kSticky) != 0 && entry.kind == NodeKind::Directory;
}

namespace {

// Who could have moved a directory into the sticky directory `directory` of
// `directoryRights`, whose own writers are `directoryWriters`: the sticky directory's
// owner, and of `entryMovers` (the moved directory's owner and those who may
// write it) those whom some entry of the sticky directory could let in (write
// and search) under some set of groups; moving a directory in needs that as
// well. Everyone stands for the sticky directory's own writers. Dropping a
// mover loosens the verdict, so "could" is asked for some set of groups,
// never for every member.
Writers movedInBy(const NodeInfo& directory, const std::string& directoryPath, const Rights& directoryRights,
                  const Writers& directoryWriters, const Writers& entryMovers, unsigned user) {
  Writers movers;
  if (directory.owner != 0 && directory.owner != user) {
    movers.push_back(
        {Writer::Kind::User, directory.owner, directoryPath, "it belongs to that user", {}, Writer::Via::Owner});
    for (const Writer& writer : directoryWriters) {
      if (writer.kind == Writer::Kind::User && writer.id == directory.owner) movers.back() = writer;
    }
  }
  for (const Writer& mover : entryMovers) {
    if (mover.kind == Writer::Kind::Everyone) {
      addWriters(movers, directoryWriters);
    } else if (mightAccess(mover, directoryRights, Access::WriteIn)) {
      addWriter(movers, mover);
    }
  }
  return movers;
}

}  // namespace

Writers carriedInto(const WalkTree& tree, const Writers& carried, int directoryNode, const NodeInfo& directory,
                    const std::string& directoryPath, const Writers& directoryWriters, const NodeInfo& entry,
                    const Writers& entryMovers, unsigned user) {
  Writers into = carried;
  if (!placedByMovers(directory, entry)) {
    addWriters(into, directoryWriters);
    return into;
  }
  const AccessAcl acl = tree.accessAcl(directoryNode);
  const Rights rights = rightsOf(directory.permissions, directory.owner, directory.group, acl);
  addWriters(into, movedInBy(directory, directoryPath, rights, directoryWriters, entryMovers, user));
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
  return Problem::of(Problem::Kind::DeniedToWriter, Denial{labelled(tree, writer), std::move(need)});
}

Problem linkProblem(const WalkTree& tree, const Writers& directoryWriters, const NodeInfo& info, unsigned user) {
  if (!directoryWriters.empty()) {
    return Problem::of(Problem::Kind::LinkInOpenDirectory, labelled(tree, directoryWriters.front()));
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
Denial::Grant readGrant(const Writer& writer, const NodeInfo& info, const AccessAcl& acl) {
  using Grant = Denial::Grant;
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
    std::get<Denial>(problem.detail).grant = readGrant(*writer, found.info, tree.accessAcl(found.node));
    return problem;
  }
  return {};
}

}  // namespace glimvor::platform
