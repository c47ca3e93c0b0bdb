/*
 * Writes a POSIX access ACL straight into a file's extended attribute and describes the same ACL
 * in a form short enough for a failure message.
 */
#include "support/acl_bytes.h"

#include <sys/xattr.h>

namespace glimvor::testing {

bool setAccessAcl(const std::string& path, unsigned bits, const std::vector<platform::AclEntry>& named,
                  std::optional<unsigned> mask) {
  const std::vector<unsigned char> acl = aclBytes(bits, named, mask);
  return ::lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

std::string aclText(const std::vector<platform::AclEntry>& named, std::optional<unsigned> mask) {
  std::string text = " acl";
  for (const platform::AclEntry& e : named) {
    text += e.tag == platform::AclEntry::Tag::User ? " u:" : " g:";
    text += std::to_string(e.id);
    text += ':';
    text += std::to_string(e.bits);
  }
  if (mask) {
    text += " mask ";
    text += std::to_string(*mask);
  } else if (!named.empty()) {
    // Follows aclBytes, which adds a mask of its own only when there are named entries; with
    // neither, the text is just " acl".
    text += " mask union";
  }
  return text;
}

}  // namespace glimvor::testing
