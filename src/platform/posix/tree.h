#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/name_resolution.h"
#include "platform/posix/fd.h"

namespace glimvor::platform {

// The real file system as the name walk sees it: every node is held by an
// O_PATH descriptor opened without following links, and every question is
// asked of that descriptor, never of a path.
class PosixTree {
 public:
  // The Tree that name_resolution.h describes; each call says there what it does.
  using Handle = UniqueFd;

  // Relative names start from the current folder, shown as `startPath`.
  explicit PosixTree(std::string startPath = ".") : startPath_(std::move(startPath)) {}

  Handle start() const;
  const std::string& startPath() const { return startPath_; }
  Handle root() const;
  std::error_code infoOf(const Handle& node, NodeInfo& info) const;
  LookedUp<Handle> lookUp(const Handle& folder, std::string_view name) const;
  std::error_code readLink(const Handle& link, std::string& target) const;
  std::error_code listNames(const Handle& folder, std::vector<std::string>& names) const;
  unsigned runningUser() const;
  void actAs(unsigned user) { actingUser_ = user; }
  AccessAcl accessAcl(const Handle& node) const;
  bool foreignOwners(const Handle& folder) const;
  std::optional<std::vector<unsigned>> groupsOf(unsigned user) const;
  std::optional<unsigned> privateGroupOf(unsigned group) const;
  std::string userLabel(unsigned user) const;
  std::string groupLabel(unsigned group) const;

 private:
  std::string startPath_;
  std::optional<unsigned> actingUser_;
};

// The kind, owner and permission bits of a stat result.
NodeInfo nodeInfo(const struct stat& st);

// A directory stream, owned: closedir closes it and the descriptor under it.
struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// A stream listing the folder open as `fd`, which then owns that descriptor
// (`fd` lets go of it); null, with `fd` untouched, where it cannot be opened.
Listing openListing(UniqueFd& fd);

// Whether two stat results are of the same file.
bool sameFile(const struct stat& a, const struct stat& b);

}  // namespace glimvor::platform
