/*
 * Answers the name walk's questions from the in-memory nodes instead of a kernel. The walk takes a
 * node number from start() or root(), passes it to lookUp() for each name, and hands the number it
 * gets back to the next lookUp(), readLink() or listNames(). Nothing is cached here: each call
 * reads the file system's current state, so changes made between two calls show at once.
 */
#pragma once

// The file system's own view for the name walk; only the twin's sources include it.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/walk.h"
#include "support/memory/file_system.h"

namespace glimvor::platform {

namespace memory_detail {

inline std::error_code errorOf(std::errc error) { return std::make_error_code(error); }

}  // namespace memory_detail

// The walk's view: a node is its number, which stays valid after its name is
// gone, as an open descriptor does.
class MemoryFileSystem::Tree final : public WalkTree {
 public:
  // Keeps a reference only, so `files` must outlive the tree.
  explicit Tree(MemoryFileSystem& files) : files_(files) {}

  LookedUp start() override { return held(files_.runDirectory_); }
  std::string startPath() const override { return files_.runDirectoryPath_; }
  LookedUp root() override { return held(0); }

  // The checks run in a fixed order: kind, search right (0100), planned failure, then the name. A
  // failure planned for a name in an unsearchable directory therefore still reports
  // permission_denied. A name that is absent is not an error here: `node` is left as it was and
  // `error` stays empty.
  LookedUp lookUp(int directory, std::string_view name) override {
    LookedUp found;
    const Node& node = nodeAt(directory);
    if (node.kind != NodeKind::Directory) {
      found.error = memory_detail::errorOf(std::errc::not_a_directory);
      return found;
    }
    if (!files_.allowed(node, 0100)) {
      found.error = memory_detail::errorOf(std::errc::permission_denied);
      return found;
    }
    if (const std::error_code error = files_.plannedFailure("look " + files_.pathIn(static_cast<std::size_t>(directory), name))) {
      found.error = error;
      return found;
    }
    if (name == "." || name == "..") {
      found.node = name == "." ? directory : static_cast<int>(node.parent);
    } else if (const auto it = node.children.find(name); it != node.children.end()) {
      found.node = static_cast<int>(it->second);
    }
    // The info is taken before the hook runs, so a hook that changes or removes the entry leaves
    // the caller with the earlier state, as a race would.
    if (found.node != kNoNode) found.info = infoOf(static_cast<std::size_t>(found.node));
    if (files_.afterLookUp) files_.afterLookUp(files_.pathIn(static_cast<std::size_t>(directory), name));
    return found;
  }

  std::error_code readLink(int link, std::string& target) const override {
    target = nodeAt(link).linkTarget;
    return {};
  }

  // Needs the read right (0400), where lookUp needs search, and appends to `names` without
  // clearing it.
  std::error_code listNames(int directory, std::vector<std::string>& names) const override {
    const Node& node = nodeAt(directory);
    if (!files_.allowed(node, 0400)) return memory_detail::errorOf(std::errc::permission_denied);
    if (const std::error_code error = files_.plannedFailure("list " + files_.pathOf(static_cast<std::size_t>(directory)))) {
      return error;
    }
    for (const auto& [name, id] : node.children) names.push_back(name);
    return {};
  }

  AccessAcl accessAcl(int node) const override {
    AccessAcl acl = nodeAt(node).acl;
    // Only the copy changes. Permissions 0750 give a mask of 5, whatever mask was stored.
    if (acl.mask) acl.mask = (nodeAt(node).permissions >> 3) & 07;  // chmod changes the mask
    return acl;
  }
  bool foreignOwners(int directory) const override { return nodeAt(directory).foreignOwners; }
  std::string userLabel(unsigned user) const override { return "user " + std::to_string(user); }
  std::string groupLabel(unsigned group) const override { return "group " + std::to_string(group); }

 private:
  LookedUp held(std::size_t id) const { return {static_cast<int>(id), infoOf(id), {}}; }
  // A negative id casts to a huge index, at which at() throws.
  const Node& nodeAt(int id) const { return files_.nodes_.at(static_cast<std::size_t>(id)); }
  NodeInfo infoOf(std::size_t id) const {
    const Node& node = files_.nodes_[id];
    return {node.kind, node.owner, node.group, node.permissions, 0, id, files_.linksOf(id)};
  }

  MemoryFileSystem& files_;
};

}  // namespace glimvor::platform
