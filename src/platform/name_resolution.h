#pragma once

#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/walk.h"

// The walks the file systems make, on any tree that offers what walk_tree.h
// asks: a DOS name for reading or replacing, the Linux path of the run's
// folder, and what their results mean for the file to be opened.

namespace glimvor::platform {

// Whether a walk met nothing under a part of its name: nothing there, or a
// file where a folder was to be.
inline bool foundNothing(const Problem& problem) {
  return problem.kind == Problem::Kind::Missing || problem.kind == Problem::Kind::NotAFolder;
}

// Why what a walk found cannot be read: the walk's own problem, nothing there,
// or something other than a regular file; no problem otherwise.
template <typename Handle>
Problem problemForReading(const Resolved<Handle>& found) {
  if (found.problem) return found.problem;
  if (found.info.kind == NodeKind::Missing) {
    return Problem::of(Problem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (found.info.kind != NodeKind::RegularFile) return Problem::of(Problem::Kind::NotRegularFile);
  return {};
}

// Why what a walk found cannot be replaced: the walk's own problem, or
// something other than a regular file or nothing at all.
template <typename Handle>
Problem problemForReplacing(const Resolved<Handle>& found) {
  if (found.problem) return found.problem;
  if (found.info.kind != NodeKind::Missing && found.info.kind != NodeKind::RegularFile) {
    return Problem::of(Problem::Kind::NotRegularFile);
  }
  return {};
}

// Walks `name` the DOS way, for `goal`, carrying `carried` from the start: a
// name holding "\" is first tried with "/" alone as the separator and exact
// parts (a Linux name may hold a backslash); then, and for every other name,
// "\" and "/" both separate and each part missing as written is matched
// without regard to case.
template <WalkTree Tree>
Resolved<typename Tree::Handle> resolveDosName(Tree& tree, std::string_view name, WalkGoal goal,
                                               const Writers& carried) {
  if (name.find('\\') != std::string_view::npos) {
    auto exact = resolution::Walker<Tree>(tree, goal, carried).walk(name, "/", false);
    const bool missing = foundNothing(exact.problem) || (!exact.problem && exact.info.kind == NodeKind::Missing);
    if (!missing) return exact;
  }
  return resolution::Walker<Tree>(tree, goal, carried).walk(name, "/\\", true);
}

// Walks the Linux path `path` to the folder a run is to work in. Run by root
// in a folder of another user's, the run will act as that user, so the walk
// is made again judged for that user, and must meet the same folder.
template <WalkTree Tree>
std::pair<Resolved<typename Tree::Handle>, RunFolder> resolveRunFolder(Tree& tree, std::string_view path) {
  auto found = resolution::Walker<Tree>(tree, WalkGoal::EnterFolder, {}).walk(path, "/", false);
  RunFolder folder;
  folder.problem = found.problem;
  if (!found.problem && found.info.kind == NodeKind::Missing) {
    folder.problem = Problem::of(Problem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  } else if (!found.problem && found.info.kind != NodeKind::Directory) {
    folder.problem = Problem::of(Problem::Kind::NotAFolder, std::make_error_code(std::errc::not_a_directory));
  }
  folder.path = found.name == "." ? found.folderPath : resolution::joined(found.folderPath, found.name);
  if (found.folderPath == "/" && found.name != ".") folder.path = "/" + found.name;
  // A walk stopped on the way names the folder it was asked for, not the part it reached.
  if (found.problem) folder.path = std::string(path);
  folder.owner = found.info.owner;
  if (folder.problem) return {std::move(found), std::move(folder)};
  const bool asOwner = tree.runningUser() == 0 && found.info.owner != 0;
  if (asOwner) {
    tree.actAs(found.info.owner);
    auto again = resolution::Walker<Tree>(tree, WalkGoal::EnterFolder, {}).walk(path, "/", false);
    if (again.problem) {
      folder.problem = again.problem;
    } else if (again.info.device != found.info.device || again.info.inode != found.info.inode) {
      folder.problem = Problem::of(Problem::Kind::Swapped);
    }
    folder.carried = std::move(again.carried);
  } else {
    folder.carried = found.carried;
  }
  folder.writers = folder.carried;
  addWriters(folder.writers, resolution::writersOfNode(tree, found.node, found.info, folder.path, true));
  if (!folder.writers.empty()) folder.writers.front() = resolution::labelled(tree, folder.writers.front());
  if (asOwner) tree.actAs(0);
  return {std::move(found), std::move(folder)};
}

}  // namespace glimvor::platform
