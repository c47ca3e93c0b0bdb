// Reading an access ACL from the bytes the kernel keeps: a POSIX one into its
// entries, an NFSv4 one only as far as whether the mode bits tell all. What
// cannot be read in full counts as unreadable, never as none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/acl.h"
#include "support/acl_bytes.h"

namespace glimvor::platform {
namespace {

using Tag = AclEntry::Tag;

TEST(AccessAclBytes, APosixAclIsReadIntoItsEntries) {
  const AccessAcl acl = parsedAcl(testing::aclBytes(0750, {{Tag::User, 777, 07}, {Tag::Group, 1500, 04}}, 05));
  ASSERT_EQ(acl.state, AccessAcl::State::Entries);
  EXPECT_EQ(acl.owningGroupBits, 05u);
  EXPECT_EQ(acl.mask, 05u);
  ASSERT_EQ(acl.named.size(), 2u);
  EXPECT_EQ(acl.named[0].tag, Tag::User);
  EXPECT_EQ(acl.named[0].id, 777u);
  EXPECT_EQ(acl.named[0].bits, 07u);
  EXPECT_EQ(acl.named[1].tag, Tag::Group);
  EXPECT_EQ(acl.named[1].id, 1500u);
}

TEST(AccessAclBytes, WhatCannotBeReadInFullIsUnreadable) {
  Acl torn = testing::aclBytes(0750, {{Tag::User, 777, 07}});
  torn.pop_back();
  Acl unknownTag = testing::aclBytes(0750, {});
  unknownTag[4] = 0x40;  // the first entry's tag
  for (const Acl& bytes : {torn, unknownTag, Acl{2, 0}}) {
    EXPECT_EQ(parsedAcl(bytes).state, AccessAcl::State::Unreadable);
  }
}

// An NFSv4 ACL of entries for `whos`, each an allow of every right.
Acl nfs4(const std::vector<std::string>& whos) {
  Acl bytes;
  const auto word = [&](std::uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(n >> shift));
  };
  word(static_cast<std::uint32_t>(whos.size()));
  for (const std::string& who : whos) {
    word(0);           // allow
    word(0);           // flags
    word(0x001F01FF);  // every right
    word(static_cast<std::uint32_t>(who.size()));
    bytes.insert(bytes.end(), who.begin(), who.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  return bytes;
}

TEST(AccessAclBytes, AnNfs4AclBeyondTheModeBitsIsToldApart) {
  struct Row {
    const char* what;
    Acl bytes;
    bool denial;
  };
  Acl torn = nfs4({"OWNER@", "GROUP@"});
  torn.resize(torn.size() - 3);
  const std::vector<Row> rows = {
      {"owner, group and everyone only", nfs4({"OWNER@", "GROUP@", "EVERYONE@"}), false},
      {"a named user", nfs4({"OWNER@", "door@example.org", "EVERYONE@"}), true},
      {"a who whose length is not a multiple of four, then a named group", nfs4({"GROUP@", "doors"}), true},
      {"torn", torn, true},
      {"a count past the entries", [] { Acl b = nfs4({"OWNER@"}); b[3] = 2; return b; }(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(beyondModeBits(row.bytes), row.denial);
  }
}

}  // namespace
}  // namespace glimvor::platform
