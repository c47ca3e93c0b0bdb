#include "support/disk_tree.h"

#include <sys/stat.h>

#include <utility>

namespace glimvor::testing {

namespace {

bool sameNode(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && platform::sameFile(sa, sb);
}

}  // namespace

DiskTree::DiskTree(int top, int start, std::string startPath)
    : top_(top), start_(start), startPath_(std::move(startPath)) {}

platform::LookedUp DiskTree::lookUp(int directory, std::string_view name) {
  // Without this a walk could climb out of the temporary directory.
  if (name == ".." && sameNode(directory, top_)) return real_.lookUp(directory, ".");
  return real_.lookUp(directory, name);
}

}  // namespace glimvor::testing
