#pragma once

// The file system's own view for the name walk; only the twin's sources include it.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/name_resolution.h"
#include "support/memory/file_system.h"

namespace glimvor::platform {

namespace memory_detail {

inline constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

inline std::error_code errorOf(std::errc error) { return std::make_error_code(error); }

}  // namespace memory_detail

// The name walk's view: a handle is a node's number, which stays valid after
// its name is gone, as an open descriptor does.
class MemoryFileSystem::Tree {
 public:
  using Handle = std::size_t;

  explicit Tree(MemoryFileSystem& files) : files_(files) {}

  Handle start() const { return files_.runFolder_; }
  const std::string& startPath() const { return files_.runFolderPath_; }
  Handle root() const { return 0; }

  std::error_code infoOf(const Handle& node, NodeInfo& info) const {
    info = infoOf(node);
    return {};
  }

  LookedUp<Handle> lookUp(const Handle& folder, std::string_view name) const {
    LookedUp<Handle> found{memory_detail::kNoNode, {}, {}};
    const Node& dir = files_.nodes_[folder];
    if (dir.kind != NodeKind::Directory) {
      found.error = memory_detail::errorOf(std::errc::not_a_directory);
      return found;
    }
    if (!files_.allowed(dir, 0100)) {
      found.error = memory_detail::errorOf(std::errc::permission_denied);
      return found;
    }
    if (name == "." || name == "..") {
      found.node = name == "." ? folder : dir.parent;
    } else if (const auto it = dir.children.find(name); it != dir.children.end()) {
      found.node = it->second;
    }
    if (found.node != memory_detail::kNoNode) found.info = infoOf(found.node);
    if (files_.afterLookUp) files_.afterLookUp(files_.pathIn(folder, name));
    return found;
  }

  std::error_code readLink(const Handle& link, std::string& target) const {
    target = files_.nodes_[link].linkTarget;
    return {};
  }

  std::error_code listNames(const Handle& folder, std::vector<std::string>& names) const {
    const Node& dir = files_.nodes_[folder];
    if (!files_.allowed(dir, 0400)) return memory_detail::errorOf(std::errc::permission_denied);
    for (const auto& [name, id] : dir.children) names.push_back(name);
    return {};
  }

  unsigned runningUser() const { return acting_.value_or(files_.runningUser); }
  void actAs(unsigned user) { acting_ = user; }
  AccessAcl accessAcl(const Handle& node) const {
    AccessAcl acl = files_.nodes_[node].acl;
    if (acl.mask) acl.mask = (files_.nodes_[node].permissions >> 3) & 07;  // chmod changes the mask
    return acl;
  }
  bool foreignOwners(const Handle& folder) const { return files_.nodes_[folder].foreignOwners; }
  std::optional<std::vector<unsigned>> groupsOf(unsigned user) const {
    const auto it = files_.accounts.find(user);
    if (it == files_.accounts.end()) return std::nullopt;
    return it->second;
  }
  // The twin's accounts have no names: a group is a user's own when it is
  // that account's first and no other account holds it.
  std::optional<unsigned> privateGroupOf(unsigned group) const {
    std::optional<unsigned> user;
    for (const auto& [id, groups] : files_.accounts) {
      const bool holds = std::find(groups.begin(), groups.end(), group) != groups.end();
      if (!holds) continue;
      if (user || groups.front() != group) return std::nullopt;
      user = id;
    }
    return user;
  }
  std::string userLabel(unsigned user) const { return "user " + std::to_string(user); }
  std::string groupLabel(unsigned group) const { return "group " + std::to_string(group); }

 private:
  NodeInfo infoOf(std::size_t id) const {
    const Node& node = files_.nodes_[id];
    return {node.kind, node.owner, node.group, node.permissions, 0, id, node.links};
  }

  MemoryFileSystem& files_;
  std::optional<unsigned> acting_;
};

}  // namespace glimvor::platform
