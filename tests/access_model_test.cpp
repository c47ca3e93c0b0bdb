// The access model: one class per process, the group class under the mask,
// and what "every member of a group" and "everyone" are granted. The kernel
// itself judges the same cases in kernel_access_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/writers.h"

namespace glimvor::platform {
namespace {

using Tag = AclEntry::Tag;
using Groups = std::optional<std::vector<unsigned>>;

// The node under test belongs to kOwner and kGroup unless a row says otherwise; kDoor and kDoors
// are ids that named entries carry, and kOther owns nothing and is never named. One row also uses
// kDoor's 11 as a group id. None of them is 0 or 99, which the writers test needs for root and the
// running user.
constexpr unsigned kOwner = 10;
constexpr unsigned kGroup = 20;
constexpr unsigned kDoor = 11;
constexpr unsigned kDoors = 21;
constexpr unsigned kOther = 12;

// The owning group's own bits are passed apart from the mode because, with a mask present, the
// mode's group digit holds the mask instead. Rows given to accountMay and groupMay keep the two
// equal: 0714 goes with a mask of 01, even where the owning group's entry says 04.
AccessAcl acl(unsigned owningGroup, std::vector<AclEntry> named, std::optional<unsigned> mask) {
  AccessAcl made;
  made.state = AccessAcl::State::Entries;
  made.owningGroupBits = owningGroup;
  made.named = std::move(named);
  made.mask = mask;
  return made;
}

// Rows that need kDoors as the owning group, or an unreadable ACL, call rightsOf directly.
Rights rights(unsigned mode, const AccessAcl& entries = {}) { return rightsOf(mode, kOwner, kGroup, entries); }

TEST(AccessModel, OneAccountFallsInOneClass) {
  struct Row {
    const char* what;
    Rights rights;
    unsigned user;
    // An empty list means the account is known to be in no group; nullopt means its groups are
    // unknown, so an entry that denies any group must count against it.
    Groups groups;
    Access need;
    bool granted;
  };
  // WriteIn needs write and search together. With 0770, the owning group's 02 and kDoors' 01 would
  // add up to 03, yet neither entry holds both bits, so the answer is no. With 0757 the others' 07
  // would grant it, but an account that matched a group entry never falls through to the others'
  // bits.
  const std::vector<Row> rows = {
      {"the owner gets the owner's bits, not the others'", rights(0047), kOwner, std::vector<unsigned>{kGroup},
       Access::Read, false},
      {"a group member gets the group bits alone: 0604 is everyone but the group", rights(0604), kOther,
       std::vector<unsigned>{kGroup}, Access::Read, false},
      {"one outside the group gets the others' bits", rights(0604), kOther, std::vector<unsigned>{}, Access::Read, true},
      {"a named user's entry, under the mask", rights(0750, acl(05, {{Tag::User, kDoor, 07}}, 05)), kDoor,
       std::vector<unsigned>{}, Access::Write, false},
      {"a named user's entry wins over its groups", rights(0777, acl(07, {{Tag::User, kDoor, 0}}, 07)), kDoor,
       std::vector<unsigned>{kGroup}, Access::Read, false},
      {"one matching group entry that grants is enough", rights(0755, acl(0, {{Tag::Group, kDoors, 05}}, 05)), kOther,
       std::vector<unsigned>{kGroup, kDoors}, Access::Search, true},
      {"matching group entries that all deny, deny, whatever the others'", rights(0757, acl(04, {{Tag::Group, kDoors, 01}}, 05)),
       kOther, std::vector<unsigned>{kGroup, kDoors}, Access::WriteIn, false},
      {"several bits need one entry that grants them all", rights(0770, acl(02, {{Tag::Group, kDoors, 01}}, 07)), kOther,
       std::vector<unsigned>{kGroup, kDoors}, Access::WriteIn, false},
      {"an id without an account might hold any group", rights(0755, acl(05, {{Tag::Group, kDoors, 0}}, 05)), kOther,
       std::nullopt, Access::Read, false},
      {"an id without an account, every entry granting", rights(0755), kOther, std::nullopt, Access::Read, true},
      {"under a mask of none the kernel asks no ACL: a named user gets the others' bits",
       rights(0705, acl(0, {{Tag::User, kDoor, 0}}, 0)), kDoor, std::vector<unsigned>{}, Access::Read, true},
      {"an ACL that could not be read: the owner alone is known",
       rightsOf(0777, kOwner, kGroup, {AccessAcl::State::Unreadable, 0, {}, {}}), kOther, std::vector<unsigned>{},
       Access::Read, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(accountMay(row.rights, row.user, row.groups, row.need), row.granted);
  }
}

// Membership in further groups is unknown here, so a grant must hold for whatever else a member
// may belong to.
TEST(AccessModel, AGroupAndEveryoneAreGrantedOnlyWhatEachMemberIs) {
  struct Row {
    const char* what;
    Rights rights;
    bool group;       // every member of kDoors
    // The owner is left out of this: 0044 gives the owner nothing and still counts as granted to
    // everyone.
    bool everyone;
  };
  // With 0744, an owning group entry of 0 and an entry for group 11, a member of kDoors who is
  // also in kGroup matches only the 0 and is denied, so the whole group is. In the 0740 row the
  // same double membership does no harm, since kDoors' own 04 grants and one granting entry is
  // enough.
  const std::vector<Row> rows = {
      {"mode bits, no entry of the group's: any member gets the owning group's or the others' bits", rights(0754),
       true, true},
      {"0604 of the group: \"everyone but the group\"", rightsOf(0604, kOwner, kDoors, {}), false, false},
      {"0640 of another group: a member of both may read, one of the group alone may not", rights(0640), false,
       false},
      {"the owning group's entry grants, the others' does not", rightsOf(0750, kOwner, kDoors, {}), true, false},
      {"the group's named entry grants though the others' does not", rights(0740, acl(0, {{Tag::Group, kDoors, 04}}, 04)),
       true, false},
      {"a named user that may be a member and is denied", rights(0744, acl(04, {{Tag::User, kDoor, 0}}, 04)), false,
       false},
      {"no entry of the group's: another group's denying entry may be its member's",
       rights(0744, acl(0, {{Tag::Group, kDoor, 04}}, 04)), false, false},
      {"the mask takes what the entries grant", rights(0714, acl(04, {{Tag::Group, kDoors, 04}}, 01)), false, false},
      {"under a mask of none the kernel judges by the mode bits: the owning group's none, the others' for the rest",
       rights(0704, acl(04, {{Tag::Group, kDoors, 04}}, 0)), false, false},
      {"every entry but the owner's grants", rights(0044, acl(04, {{Tag::User, kDoor, 04}, {Tag::Group, kDoors, 04}}, 04)),
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(groupMay(row.rights, kDoors, Access::Read), row.group);
    EXPECT_EQ(everyoneMay(row.rights, Access::Read), row.everyone);
  }
}

TEST(AccessModel, WritersAreThoseAnEntryGrantsToChangeIt) {
  const auto directory = [](unsigned mode) { return NodeInfo{NodeKind::Directory, kOwner, kGroup, mode}; };
  // The text follows the order in which the writers are iterated, so the expected strings also pin
  // that order: everyone, then users, then groups. Each writer ends in a space, the last one too.
  const auto names = [](const Writers& writers) {
    std::string text;
    for (const Writer& w : writers) {
      text += w.kind == Writer::Kind::User ? "u" : w.kind == Writer::Kind::Group ? "g" : "*";
      // Everyone is a bare star, as no id applies.
      if (w.kind != Writer::Kind::Everyone) text += std::to_string(w.id);
      text += ' ';
    }
    return text;
  };
  struct Row {
    const char* what;
    NodeInfo info;
    AccessAcl acl;
    std::string writers;
  };
  // In the 0733 row the mask of 03 leaves the owning group 01 and kDoors 02, so neither can both
  // write and search, while the others' 03 can. A mask of 05 cuts kDoors' 07 down to 05, which
  // takes its write bit away.
  const std::vector<Row> rows = {
      {"the owner and a group that may write", directory(0775), {}, "u10 g20 "},
      {"a named user's grant makes that user a writer, not the group", directory(0755),
       acl(05, {{Tag::User, kDoor, 07}}, 07), "u10 u11 "},
      {"a named group's grant, under the mask", directory(0755), acl(05, {{Tag::Group, kDoors, 07}}, 05), "u10 "},
      {"write without search in a directory changes no name", directory(0733), acl(01, {{Tag::Group, kDoors, 02}}, 03),
       "* u10 "},
      {"named entries for root or the running user make none", directory(0755),
       acl(05, {{Tag::User, 0, 07}, {Tag::User, 99, 07}}, 07), "u10 "},
      {"an ACL not read in full, group bits allowing: everyone", directory(0775), {AccessAcl::State::Unreadable, 0, {}, {}},
       "* u10 "},
      {"a file needs write alone", NodeInfo{NodeKind::RegularFile, kOwner, kGroup, 0620}, {}, "u10 g20 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The 99 is the running user's id, which the row with a named entry for user 99 relies on to
    // see that entry dropped.
    EXPECT_EQ(names(writersOf(row.info, row.acl, "/x", 99, false)), row.writers);
  }
}

}  // namespace
}  // namespace glimvor::platform
