#include "platform/access.h"

#include <algorithm>

namespace glimvor::platform {
namespace {

bool holds(const std::vector<unsigned>& groups, unsigned group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The named user entries that can apply: one for the owner never does.
template <typename Visit>
void forNamedUsers(const Rights& rights, Visit visit) {
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::User && entry.id != rights.owner) visit(entry);
  }
}

// Whether an entry of `group` (the owning group's, or a named one for it)
// grants `need` under the mask; a group may have both.
bool groupEntryGrants(const Rights& rights, unsigned group, Access need) {
  bool granted = rights.group == group && grants(rights.groupBits & rights.mask, need);
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::Group && entry.id == group) granted = granted || grants(entry.bits & rights.mask, need);
  }
  return granted;
}

// Each group with an entry is granted `need` by one of its entries, and the
// others' entry grants it: what a process in no matching group, or in any
// one of them, is granted.
bool everyGroupAndOtherGrant(const Rights& rights, Access need) {
  bool all = groupEntryGrants(rights, rights.group, need) && grants(rights.otherBits, need);
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::Group) all = all && groupEntryGrants(rights, entry.id, need);
  }
  return all;
}

bool everyNamedUserGrants(const Rights& rights, Access need) {
  bool all = true;
  forNamedUsers(rights, [&](const AclEntry& entry) { all = all && grants(entry.bits & rights.mask, need); });
  return all;
}

}  // namespace

Rights rightsOf(unsigned permissions, unsigned owner, unsigned group, const AccessAcl& acl) {
  Rights rights;
  rights.owner = owner;
  rights.group = group;
  rights.ownerBits = (permissions >> 6) & 07;
  rights.groupBits = (permissions >> 3) & 07;
  rights.otherBits = permissions & 07;
  // The kernel asks an ACL only where the mode's group bits, its mask, grant
  // something: under a mask of none the mode bits alone decide, and a named
  // user gets the others' bits.
  if (rights.groupBits == 0) return rights;
  if (acl.state == AccessAcl::State::Unreadable) rights.unknown = true;
  if (acl.state != AccessAcl::State::Entries) return rights;
  rights.groupBits = acl.owningGroupBits & 07;
  rights.mask = acl.mask.value_or(07) & 07;
  rights.named = acl.named;
  return rights;
}

bool accountMay(const Rights& rights, unsigned user, const std::optional<std::vector<unsigned>>& groups, Access need) {
  if (user == rights.owner) return grants(rights.ownerBits, need);
  if (rights.unknown) return false;
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::User && entry.id == user) return grants(entry.bits & rights.mask, need);
  }
  if (!groups) return everyGroupAndOtherGrant(rights, need);
  // The group class: one matching entry that grants is enough; matching
  // entries that all deny, deny, whatever the others' entry says.
  bool matched = false;
  bool granted = false;
  if (holds(*groups, rights.group)) {
    matched = true;
    granted = grants(rights.groupBits & rights.mask, need);
  }
  for (const AclEntry& entry : rights.named) {
    if (entry.tag != AclEntry::Tag::Group || !holds(*groups, entry.id)) continue;
    matched = true;
    granted = granted || grants(entry.bits & rights.mask, need);
  }
  return matched ? granted : grants(rights.otherBits, need);
}

bool groupMay(const Rights& rights, unsigned group, Access need) {
  if (rights.unknown || !everyNamedUserGrants(rights, need)) return false;
  bool ownEntry = rights.group == group;
  for (const AclEntry& entry : rights.named) ownEntry = ownEntry || (entry.tag == AclEntry::Tag::Group && entry.id == group);
  // A member holding no group but this one meets its entry, or else the others'.
  return ownEntry ? groupEntryGrants(rights, group, need) : everyGroupAndOtherGrant(rights, need);
}

bool everyoneMay(const Rights& rights, Access need) {
  return !rights.unknown && everyNamedUserGrants(rights, need) && everyGroupAndOtherGrant(rights, need);
}

namespace {

bool someGroupEntryGrants(const Rights& rights, Access need) {
  bool any = groupEntryGrants(rights, rights.group, need);
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::Group) any = any || groupEntryGrants(rights, entry.id, need);
  }
  return any;
}

bool hasGroupEntry(const Rights& rights, unsigned group) {
  bool has = rights.group == group;
  for (const AclEntry& entry : rights.named) has = has || (entry.tag == AclEntry::Tag::Group && entry.id == group);
  return has;
}

}  // namespace

bool accountMight(const Rights& rights, unsigned user, Access need) {
  if (user == rights.owner) return grants(rights.ownerBits, need);
  if (rights.unknown) return true;
  for (const AclEntry& entry : rights.named) {
    if (entry.tag == AclEntry::Tag::User && entry.id == user) return grants(entry.bits & rights.mask, need);
  }
  // Holding a group that an entry grants to, or none that has an entry.
  return someGroupEntryGrants(rights, need) || grants(rights.otherBits, need);
}

bool groupMight(const Rights& rights, unsigned group, Access need) {
  if (rights.unknown) return true;
  bool namedUser = false;
  forNamedUsers(rights, [&](const AclEntry& entry) { namedUser = namedUser || grants(entry.bits & rights.mask, need); });
  // A member meets its group's entry, if it has one, and may hold any other.
  return namedUser || someGroupEntryGrants(rights, need) || (!hasGroupEntry(rights, group) && grants(rights.otherBits, need));
}

bool anyoneMight(const Rights& rights, Access need) {
  if (rights.unknown) return true;
  bool namedUser = false;
  forNamedUsers(rights, [&](const AclEntry& entry) { namedUser = namedUser || grants(entry.bits & rights.mask, need); });
  return namedUser || someGroupEntryGrants(rights, need) || grants(rights.otherBits, need);
}

}  // namespace glimvor::platform
