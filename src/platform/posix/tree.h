#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/walk.h"
#include "platform/posix/fd.h"

namespace glimvor::platform {

// The real file system as the walk sees it: every node is an O_PATH
// descriptor opened without following links, owned by the tree, and every
// question is asked of that descriptor, never of a path.
class PosixTree final : public WalkTree {
 public:
  // Relative names start from the current directory, shown as `startPath`.
  explicit PosixTree(std::string startPath = ".") : startPath_(std::move(startPath)) {}

  LookedUp start() override;
  std::string startPath() const override { return startPath_; }
  LookedUp root() override;
  LookedUp lookUp(int directory, std::string_view name) override;
  std::error_code readLink(int link, std::string& target) const override;
  std::error_code listNames(int directory, std::vector<std::string>& names) const override;
  AccessAcl accessAcl(int node) const override;
  bool foreignOwners(int directory) const override;
  std::string userLabel(unsigned user) const override;
  std::string groupLabel(unsigned group) const override;

  // The descriptor of `node`, which the tree then no longer owns.
  UniqueFd take(int node);

 private:
  // `fd` kept until the tree goes; its number, or kNoNode where it is not valid.
  int hold(UniqueFd fd);

  std::string startPath_;
  std::vector<UniqueFd> held_;
};

// The kind, owner and permission bits of a stat result.
NodeInfo nodeInfo(const struct stat& st);

// A directory's listing (`DIR*`), owned: closedir closes it and the descriptor under it.
struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// A stream listing the directory open as `fd`, which then owns that descriptor
// (`fd` lets go of it); null, with `fd` untouched, where it cannot be opened.
Listing openListing(UniqueFd& fd);

// Whether two stat results are of the same file.
bool sameFile(const struct stat& a, const struct stat& b);

}  // namespace glimvor::platform
