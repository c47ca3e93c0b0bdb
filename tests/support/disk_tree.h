#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/posix/tree.h"
#include "platform/walk.h"

namespace glimvor::testing {

// The real tree inside a temporary directory: the directory `top` (a
// descriptor) stands for "/", and relative names start from the directory
// `start`, shown as `startPath`. What it reads of entries is the disk's own;
// ".." of `top` stays there, as the kernel keeps it at "/". Owners are shown
// by their ids alone. The descriptors stay the caller's, open while it walks.
class DiskTree final : public platform::WalkTree {
 public:
  DiskTree(int top, int start, std::string startPath);

  platform::LookedUp start() override { return real_.lookUp(start_, "."); }
  std::string startPath() const override { return startPath_; }
  platform::LookedUp root() override { return real_.lookUp(top_, "."); }
  platform::LookedUp lookUp(int directory, std::string_view name) override;
  std::error_code readLink(int link, std::string& target) const override { return real_.readLink(link, target); }
  std::error_code listNames(int directory, std::vector<std::string>& names) const override {
    return real_.listNames(directory, names);
  }
  platform::AccessAcl accessAcl(int node) const override { return real_.accessAcl(node); }
  bool foreignOwners(int directory) const override { return real_.foreignOwners(directory); }
  std::string userLabel(unsigned id) const override { return "user " + std::to_string(id); }
  std::string groupLabel(unsigned id) const override { return "group " + std::to_string(id); }

 private:
  int top_;
  int start_;
  std::string startPath_;
  platform::PosixTree real_;
};

}  // namespace glimvor::testing
