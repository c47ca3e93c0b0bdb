#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace glimvor::platform {

// What the new version of a file takes over from the old one.
struct Inheritance {
  bool fromOldFile = false;  // otherwise a new file's bits under the umask
  unsigned permissions = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// Creates, exclusively and without following links, a temporary file named
// after `target` in the folder open as `folder`; the replacement's every later
// step (rename, folder sync, removal) works on that same folder descriptor.
CreatedReplacement createAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from);

// What createAtomicFile and the commit would meet for `target` in `folder`,
// from the rights of the folder (and, when `from` is an old file, of a sticky
// folder's owners) and the file system's mount flags; creates nothing.
ReplacePlan planAtomicFile(const UniqueFd& folder, std::string_view target, const Inheritance& from);

}  // namespace glimvor::platform
