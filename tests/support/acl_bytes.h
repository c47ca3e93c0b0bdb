#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/access.h"

// An access ACL as the kernel takes it in `system.posix_acl_access`, written
// by the tests themselves so that what they lay does not lean on the
// program's own reading of it: a version, then entries of a tag, the bits
// and an id, little-endian, in the order the kernel asks.

namespace glimvor::testing {

// The ACL of the owner's, the owning group's and the others' `bits` (rwx in
// the mode's places), the named entries `named` and the mask `mask` (when
// unset, what the owning group's entry and the named ones grant).
inline std::vector<unsigned char> aclBytes(unsigned bits, const std::vector<platform::AclEntry>& named,
                                           std::optional<unsigned> mask = std::nullopt) {
  std::vector<unsigned char> bytes = {2, 0, 0, 0};
  const auto entry = [&](unsigned tag, unsigned permission, std::uint32_t id) {
    const unsigned char raw[8] = {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8),
                                  static_cast<unsigned char>(permission), 0,
                                  static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
                                  static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
    bytes.insert(bytes.end(), raw, raw + 8);
  };
  std::vector<platform::AclEntry> sorted = named;
  std::sort(sorted.begin(), sorted.end(), [](const platform::AclEntry& a, const platform::AclEntry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  unsigned union_ = (bits >> 3) & 07;
  entry(0x01, (bits >> 6) & 07, kNoId);
  for (const auto& e : sorted) {
    if (e.tag == platform::AclEntry::Tag::User) entry(0x02, e.bits, e.id);
    union_ |= e.bits;
  }
  entry(0x04, (bits >> 3) & 07, kNoId);
  for (const auto& e : sorted) {
    if (e.tag == platform::AclEntry::Tag::Group) entry(0x08, e.bits, e.id);
  }
  if (!named.empty() || mask) entry(0x10, mask.value_or(union_), kNoId);
  entry(0x20, bits & 07, kNoId);
  return bytes;
}

// Gives `path` itself (a link is not followed) the ACL aclBytes makes of the
// same arguments; false where its file system keeps no POSIX ACLs.
bool setAccessAcl(const std::string& path, unsigned bits, const std::vector<platform::AclEntry>& named,
                  std::optional<unsigned> mask = std::nullopt);

// " acl u:5001:7 g:6002:5 mask 5" ("mask union" where aclBytes makes it):
// the named entries and the mask of such an ACL, for a failure message.
std::string aclText(const std::vector<platform::AclEntry>& named, std::optional<unsigned> mask);

}  // namespace glimvor::testing
