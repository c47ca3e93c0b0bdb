#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/writers.h"

// What the walk needs of a file system, and nothing more: the real one
// (`PosixTree`, descriptors) and the in-memory twin both offer it, so the rule
// is written once (walk.h) and every test of it meets the product's own code.

namespace glimvor::platform {

// The entry a lookup met, links not followed.
template <typename Handle>
struct LookedUp {
  Handle node;
  NodeInfo info;         // kind Missing when there is no such entry
  std::error_code error; // the lookup itself failed
};

// A `Tree` the walk can go through. A `Handle` holds one node found, as an
// O_PATH descriptor does: it stays the same node whatever happens to names.
template <typename T>
concept WalkTree = std::movable<typename T::Handle> &&
    requires(T& tree, const T& seen, const typename T::Handle& node, std::string_view name, NodeInfo& info,
             std::string& text, std::vector<std::string>& names, unsigned id) {
  { tree.start() } -> std::same_as<typename T::Handle>;    // the folder relative names start from
  { tree.startPath() } -> std::convertible_to<std::string>; // that folder's path, for messages
  { tree.root() } -> std::same_as<typename T::Handle>;     // "/"
  { tree.infoOf(node, info) } -> std::same_as<std::error_code>;  // what a held node is now
  // The entry `name` of the folder `node`, links not followed.
  { tree.lookUp(node, name) } -> std::same_as<LookedUp<typename T::Handle>>;
  { tree.readLink(node, text) } -> std::same_as<std::error_code>;
  { tree.listNames(node, names) } -> std::same_as<std::error_code>;
  // Whom entries are judged for: the running user, or the one set by actAs
  // (by a run as root, for the folder owner it will act as).
  { seen.runningUser() } -> std::same_as<unsigned>;
  tree.actAs(id);
  { tree.accessAcl(node) } -> std::same_as<AccessAcl>;  // its access ACL, as far as it can be read
  { tree.foreignOwners(node) } -> std::same_as<bool>;  // its file system's owners mean nothing here
  // The account's groups, the same lookup that taking its rights makes; none without an account.
  { tree.groupsOf(id) } -> std::same_as<std::optional<std::vector<unsigned>>>;
  // The user whose own group `id` is: named like it, with no members listed
  // and no other account's primary group; none for any other group.
  { tree.privateGroupOf(id) } -> std::same_as<std::optional<unsigned>>;
  { tree.userLabel(id) } -> std::same_as<std::string>;   // for messages
  { tree.groupLabel(id) } -> std::same_as<std::string>;
};

}  // namespace glimvor::platform
