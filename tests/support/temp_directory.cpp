/*
 * Creates a uniquely named directory on construction and removes the whole tree on destruction.
 */
#include "support/temp_directory.h"

#include <cstdlib>
#include <stdexcept>

namespace glimvor::testing {

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "glimvor-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Tests make files read-only; give everything back before removing it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Each directory gets its rights back before the iterator descends into it; nofollow keeps
    // links from changing their targets.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace glimvor::testing
