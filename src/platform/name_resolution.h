#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

// The rule: a name is walked one part at a time from a held folder, and every
// step is checked on what was actually found there, so nothing can be swapped
// in between a check and a use. A symbolic link is followed only when it
// belongs to root or to the running user, since anyone else who can write a
// folder on the way could point it at what only we may read or write.
//
// The walk is written once, here, over a `Tree` that both the real file
// system and the in-memory one of the tests provide:
//   using Handle = ...;   movable; holds one node found, like an O_PATH descriptor
//   Handle start();       the current folder
//   Handle root();        "/"
//   LookedUp<Handle> lookUp(const Handle& folder, std::string_view name);
//                         the entry `name` of `folder`, links not followed
//   std::error_code readLink(const Handle& link, std::string& target);
//   std::error_code listNames(const Handle& folder, std::vector<std::string>& names);
//   unsigned runningUser() const;

namespace glimvor::platform {

// As many links as the kernel follows in one path.
inline constexpr int kMaxLinkHops = 40;

enum class NodeKind { Missing, Directory, RegularFile, SymbolicLink, Other };

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned permissions = 0;  // the nine permission bits and the three above them
  // Which node it is: equal for two looks at the same file, whatever its names.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

template <typename Handle>
struct LookedUp {
  Handle node;
  NodeInfo info;         // kind Missing when there is no such entry
  std::error_code error; // the lookup itself failed
};

// Where a walk ended: the folder holding the last part, the entry's name in
// it as found (or as written, when missing), and the entry itself.
template <typename Handle>
struct Resolved {
  Handle folder;
  std::string name;
  Handle node;
  NodeInfo info;
  AccessProblem problem;  // set when the walk could not reach the last part
};

namespace resolution {

struct Part {
  std::string name;
  bool caseless;  // may be matched without regard to case
};

// `c` with A to Z made small; DOS names know no other case.
inline unsigned char asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` differ at most in the case of A to Z.
inline bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return asciiLower(static_cast<unsigned char>(x)) == asciiLower(static_cast<unsigned char>(y));
  });
}

// The parts of `path` between any of `separators`, empty ones and "." dropped.
inline std::deque<Part> split(std::string_view path, std::string_view separators, bool caseless) {
  std::deque<Part> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back({std::string(part), caseless});
    start = end + 1;
  }
  return parts;
}

// The entry of `names` that matches `part` without regard to case; the first
// in byte order when several do.
inline const std::string* caselessMatch(const std::vector<std::string>& names, std::string_view part) {
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (sameIgnoringCase(candidate, part) && (best == nullptr || candidate < *best)) best = &candidate;
  }
  return best;
}

// The entry `part` of `folder`: as written, or else, when the part allows it,
// the one that matches it without regard to case (its name then put in `part`).
template <typename Tree>
LookedUp<typename Tree::Handle> lookUpPart(Tree& tree, const typename Tree::Handle& folder, Part& part) {
  auto found = tree.lookUp(folder, part.name);
  if (found.error || found.info.kind != NodeKind::Missing || !part.caseless) return found;
  std::vector<std::string> names;
  if (tree.listNames(folder, names)) return found;
  const std::string* match = caselessMatch(names, part.name);
  if (match == nullptr) return found;
  part.name = *match;
  return tree.lookUp(folder, part.name);
}

// Walks `name`, split at `separators`, from the root when it starts with one
// and from the current folder otherwise, following trusted links.
template <typename Tree>
Resolved<typename Tree::Handle> walk(Tree& tree, std::string_view name, std::string_view separators, bool caseless) {
  Resolved<typename Tree::Handle> at;
  at.folder = (!name.empty() && separators.find(name.front()) != std::string_view::npos) ? tree.root() : tree.start();
  std::deque<Part> parts = split(name, separators, caseless);
  if (parts.empty()) parts.push_back({".", false});
  int hops = 0;
  while (!parts.empty()) {
    Part part = std::move(parts.front());
    parts.pop_front();
    auto found = lookUpPart(tree, at.folder, part);
    if (found.error) {
      at.problem = AccessProblem::of(AccessProblem::Kind::Failed, found.error);
      return at;
    }
    if (found.info.kind == NodeKind::SymbolicLink) {
      if (found.info.owner != 0 && found.info.owner != tree.runningUser()) {
        at.problem.kind = AccessProblem::Kind::UntrustedLink;
        at.problem.linkOwner = found.info.owner;
        at.problem.where = part.name;
        return at;
      }
      std::string target;
      if (++hops > kMaxLinkHops) {
        at.problem = AccessProblem::of(AccessProblem::Kind::Failed,
                                        std::make_error_code(std::errc::too_many_symbolic_link_levels));
        return at;
      }
      if (const std::error_code error = tree.readLink(found.node, target)) {
        at.problem = AccessProblem::of(AccessProblem::Kind::Failed, error);
        return at;
      }
      // The target is a Linux path: "/" alone separates, and case matters.
      std::deque<Part> targetParts = split(target, "/", false);
      if (!target.empty() && target.front() == '/') at.folder = tree.root();
      if (targetParts.empty() && parts.empty()) targetParts.push_back({".", false});
      parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
      continue;
    }
    if (parts.empty()) {
      at.name = std::move(part.name);
      at.node = std::move(found.node);
      at.info = found.info;
      return at;
    }
    if (found.info.kind != NodeKind::Directory) {
      const std::errc why = found.info.kind == NodeKind::Missing ? std::errc::no_such_file_or_directory
                                                                 : std::errc::not_a_directory;
      at.problem = AccessProblem::of(AccessProblem::Kind::Missing, std::make_error_code(why));
      return at;
    }
    at.folder = std::move(found.node);
  }
  return at;  // not reached: the loop returns at the last part
}

}  // namespace resolution

// Why what a walk found cannot be read: the walk's own problem, nothing there,
// or something other than a regular file; no problem otherwise.
template <typename Handle>
AccessProblem problemForReading(const Resolved<Handle>& found) {
  if (found.problem) return found.problem;
  if (found.info.kind == NodeKind::Missing) {
    return AccessProblem::of(AccessProblem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (found.info.kind != NodeKind::RegularFile) return AccessProblem::of(AccessProblem::Kind::NotRegularFile);
  return {};
}

// Why what a walk found cannot be replaced: the walk's own problem, or
// something other than a regular file or nothing at all.
template <typename Handle>
AccessProblem problemForReplacing(const Resolved<Handle>& found) {
  if (found.problem) return found.problem;
  if (found.info.kind != NodeKind::Missing && found.info.kind != NodeKind::RegularFile) {
    return AccessProblem::of(AccessProblem::Kind::NotRegularFile);
  }
  return {};
}

// Walks `name` the DOS way: a name holding "\" is first tried with "/" alone
// as the separator and exact parts (a Linux name may hold a backslash); then,
// and for every other name, "\" and "/" both separate and each part missing as
// written is matched without regard to case.
template <typename Tree>
Resolved<typename Tree::Handle> resolveDosName(Tree& tree, std::string_view name) {
  if (name.find('\\') != std::string_view::npos) {
    auto exact = resolution::walk(tree, name, "/", false);
    const bool missing = exact.problem.kind == AccessProblem::Kind::Missing ||
                         (!exact.problem && exact.info.kind == NodeKind::Missing);
    if (!missing) return exact;
  }
  return resolution::walk(tree, name, "/\\", true);
}

}  // namespace glimvor::platform
