#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/posix/fd.h"

namespace glimvor::platform {

// What the new version of a file takes over from the old one.
struct Inheritance {
  bool fromOldFile = false;  // otherwise a new file's bits under the umask
  unsigned permissions = 0;
  unsigned owner = 0;
  unsigned group = 0;
  // Others can write the directory: the new file stays the running user's and
  // gets no group or other write bit, and only that user's leftovers go.
  bool openDirectory = false;
  // The old file as the walk saw it; its access ACL is read only from it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// How the temporary comes into being: unnamed (O_TMPFILE) where the file
// system allows, else under a name; tests ask for the named one directly.
enum class Temporary { UnnamedWherePossible, Named };

// Removes the leftovers of killed runs beside `target`, then creates the new
// version of `target` in the directory open as `directory`: never more open than
// its final mode and access ACL, which it has before a byte is written, and
// locked for as long as it lives so that no other run takes it for a
// leftover. Every later step (link, rename, directory sync, removal) works on
// that same directory descriptor. Its problems, and the replacement's, name the
// file as `where`, the name it was walked to by.
ProblemOr<Replacement> createAtomicFile(const UniqueFd& directory, std::string_view target, std::string_view where,
                                       const Inheritance& from, Temporary kind = Temporary::UnnamedWherePossible);

// What createAtomicFile and the commit would meet for `target` in `directory`,
// from the rights of the directory (and, when `from` is an old file, of a sticky
// directory's owners) and the file system's mount flags; creates nothing. A
// refusal names the file as `where`.
ReplacePlan planAtomicFile(const UniqueFd& directory, std::string_view target, std::string_view where,
                           const Inheritance& from);

}  // namespace glimvor::platform
