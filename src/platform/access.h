#pragma once

#include <optional>
#include <vector>

// Who may do what to an entry, judged as the kernel judges it: each process
// falls in one class, the owner's, a named user's, the group class or the
// others', and only that class's entries decide. Pure: the walk (writers.h,
// walk.cpp) and the twin ask it, and a test holds it against the kernel.

namespace glimvor::platform {

// The permission bits an access needs, as rwx counts them.
enum class Access : unsigned { Read = 04, Write = 02, Search = 01, WriteIn = 03 /* a directory: write and search */ };

// Whether the rwx `bits` of one entry grant all that `need` asks.
inline bool grants(unsigned bits, Access need) {
  const auto wanted = static_cast<unsigned>(need);
  return (bits & wanted) == wanted;
}

// A named user's or a named group's entry of an access ACL.
struct AclEntry {
  enum class Tag { User, Group };
  Tag tag = Tag::User;
  unsigned id = 0;
  unsigned bits = 0;  // rwx as 4, 2, 1
};

// An entry's access ACL, beyond what its mode bits show.
struct AccessAcl {
  enum class State {
    None,        // the mode bits tell all
    Entries,     // read in full
    Unreadable,  // there may be one, but it could not be read in full
  };
  State state = State::None;
  unsigned owningGroupBits = 0;  // Entries: the owning group's entry
  std::optional<unsigned> mask;  // Entries: the mask, where there is one
  std::vector<AclEntry> named;   // Entries: the named users and groups
};

// An entry's rights: its owner and group and the bits of each class.
struct Rights {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned ownerBits = 0;
  unsigned groupBits = 0;  // the owning group's, before the mask
  unsigned otherBits = 0;
  unsigned mask = 07;      // limits the named entries and the owning group's
  std::vector<AclEntry> named;
  bool unknown = false;  // an ACL that could not be read: only the owner's class is known
};

// The rights of an entry of `permissions` (its mode's twelve bits), `owner`
// and `group` with the access ACL `acl`.
Rights rightsOf(unsigned permissions, unsigned owner, unsigned group, const AccessAcl& acl);

// Whether a process of `user` holding exactly `groups` is granted `need`;
// without `groups` (an id without an account) it might hold any group, and
// is granted only what every set of groups would be granted.
bool accountMay(const Rights& rights, unsigned user, const std::optional<std::vector<unsigned>>& groups, Access need);

// Whether every member of `group` is granted `need`, the owner left aside.
bool groupMay(const Rights& rights, unsigned group, Access need);

// Whether every process is granted `need`, the owner left aside.
bool everyoneMay(const Rights& rights, Access need);

// Whether some process of `user`, holding some set of groups, is granted
// `need`; where the ACL could not be read, it might be.
bool accountMight(const Rights& rights, unsigned user, Access need);

// Whether some process holding `group` (and any others), the owner's left
// aside, is granted `need`; where the ACL could not be read, it might be.
bool groupMight(const Rights& rights, unsigned group, Access need);

// Whether some process, the owner's left aside, is granted `need`.
bool anyoneMight(const Rights& rights, Access need);

}  // namespace glimvor::platform
