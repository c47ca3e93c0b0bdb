#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/access.h"

namespace glimvor::platform {

// A POSIX access or default ACL in the kernel's own form; empty: none. Only
// the entries that are also the file's mode bits are ever read or changed.
using Acl = std::vector<unsigned char>;

// The access ACL of the node held by the O_PATH descriptor `node`, as the
// walk judges by it: unreadable where /proc is missing, the system gives
// another error than "none", or an NFSv4 ACL has entries beyond OWNER@,
// GROUP@ and EVERYONE@ (which the mode bits show).
AccessAcl accessAclOf(int node);

// A POSIX access ACL in the kernel's form, as the walk judges by it;
// unreadable where torn or holding an entry of a kind it does not know.
AccessAcl parsedAcl(const Acl& bytes);

// Whether an NFSv4 ACL (XDR: a count, then per entry its type, flags, mask
// and an opaque "who") holds entries beyond those the mode bits show; a torn
// one does.
bool beyondModeBits(const Acl& bytes);

// The mode bits the ACL stands for, as stat shows them.
mode_t modeOf(Acl& acl);

// Gives the ACL the bits of `mode` where chmod would put them; with another
// group than the old file's, its owning-group entry gets the group bits too.
void fitToMode(Acl& acl, mode_t mode, bool groupKept);

// The old file's access ACL, read from the file the walk saw and no other:
// through an O_PATH descriptor (which needs no right to the file) and /proc's
// link to it, or where /proc is missing through a descriptor for reading.
std::error_code readOldAcl(int directory, const std::string& target, std::uint64_t device, std::uint64_t inode, Acl& acl);

// The default ACL of the directory open as `directory`, which a new file in it starts from.
std::error_code readDefaultAcl(int directory, Acl& acl);

// Gives the file open as `file` the access ACL `acl`; an empty one takes away
// what the directory's default ACL put on it. None where the file system keeps none.
std::error_code setAccessAcl(int file, const Acl& acl);

}  // namespace glimvor::platform
