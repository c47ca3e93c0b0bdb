#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/walk_checks.h"
#include "platform/walk_parts.h"
#include "platform/walk_result.h"
#include "platform/walk_tree.h"
#include "platform/writers.h"

// The walk: a name is taken one part at a time from a held folder, and every
// step is judged on what was actually found there, so nothing can be swapped
// in between a check and a use. It carries the writers of every folder it
// passes (writers.h) and never drops them: each folder passed must be
// searchable, and what is read readable, by every one of them, since any of
// them could have renamed it into place. In a folder with writers no symbolic
// link is followed; elsewhere only links of root or of the running user are.

namespace glimvor::platform {

// As many links as the kernel follows in one path.
inline constexpr int kMaxLinkHops = 40;

namespace resolution {

// One walk in progress: where it stands and what it carries.
template <WalkTree Tree>
class Walker {
 public:
  using Handle = typename Tree::Handle;

  Walker(Tree& tree, WalkGoal goal, Writers carried) : tree_(tree), goal_(goal) {
    at_.carried = std::move(carried);
  }

  // Walks `name`, parts split at any of `separators` and, when `caseless`,
  // matched without regard to case where missing as written. A name starting
  // with a separator starts from the top.
  Resolved<Handle> walk(std::string_view name, std::string_view separators, bool caseless) {
    const bool fromTop = !name.empty() && separators.find(name.front()) != std::string_view::npos;
    std::deque<Part> parts = split(name, separators, caseless);
    if (parts.empty()) parts.push_back({".", false});
    bool going = enter(fromTop ? tree_.root() : tree_.start(), fromTop ? "/" : tree_.startPath());
    while (going && !parts.empty()) going = step(parts);
    return std::move(at_);
  }

 private:
  // Takes the next of `parts`: along a link, into a folder, or onto the entry
  // the walk is for. False once the walk has ended there or met a problem.
  bool step(std::deque<Part>& parts) {
    Part part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    auto found = lookUpPart(part, last);
    if (at_.problem) return false;
    if (found.info.kind == NodeKind::SymbolicLink) return followLink(found, parts);
    if (last) {
      reach(std::move(found), std::move(part.name));
      return false;
    }
    return intoFolder(std::move(found), part.name);
  }

  // Puts the target of the link `found` in front of `parts`, from the top
  // when it starts with "/"; false with a problem set.
  bool followLink(const LookedUp<Handle>& found, std::deque<Part>& parts) {
    at_.carried = carriedHere(found, {});
    if (++hops_ > kMaxLinkHops) {
      return failWith(Problem::of(Problem::Kind::Failed,
                                        std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    std::string target;
    if (const std::error_code error = tree_.readLink(found.node, target)) {
      return failWith(Problem::of(Problem::Kind::Failed, error));
    }
    // The target is a Linux path: "/" alone separates, and case matters.
    std::deque<Part> targetParts = split(target, "/", false);
    if (!target.empty() && target.front() == '/' && !enter(tree_.root(), "/")) return false;
    if (targetParts.empty() && parts.empty()) targetParts.push_back({".", false});
    parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
    return true;
  }

  // Stands in `folder` and takes up its writers; false with a problem set.
  bool enter(Handle folder, std::string path) {
    NodeInfo info;
    if (const std::error_code error = tree_.infoOf(folder, info)) {
      return failWith(Problem::of(Problem::Kind::Failed, error));
    }
    return standIn(std::move(folder), info, std::move(path));
  }

  bool standIn(Handle folder, const NodeInfo& info, std::string path) {
    at_.folder.hold(std::move(folder));
    at_.folderInfo = info;
    at_.folderPath = std::move(path);
    folderWriters_ = writersOfNode(tree_, at_.folder, at_.folderInfo, at_.folderPath, true);
    return true;
  }

  // Steps into the folder `found`, as the walk carried into it; false with a problem set.
  bool intoFolder(LookedUp<Handle> found, const std::string& name) {
    if (found.info.kind != NodeKind::Directory) {
      const bool missing = found.info.kind == NodeKind::Missing;
      Problem problem = Problem::of(
          missing ? Problem::Kind::Missing : Problem::Kind::NotAFolder,
          std::make_error_code(missing ? std::errc::no_such_file_or_directory : std::errc::not_a_directory));
      problem.where = joined(at_.folderPath, name);
      return failWith(std::move(problem));
    }
    at_.carried = carriedHere(found, name);
    const std::string path = at_.folderPath == "/" ? "/" + name : joined(at_.folderPath, name);
    return standIn(std::move(found.node), found.info, path);
  }

  // Ends the walk at `found`, named `name` in the folder it stands in.
  void reach(LookedUp<Handle> found, std::string name) {
    at_.carried = carriedHere(found, name);
    at_.name = std::move(name);
    if (found.info.kind != NodeKind::Missing) at_.node.hold(std::move(found.node));
    at_.info = found.info;
    if (goal_ != WalkGoal::Replace) return;
    if (const Writer* writer = outOfReach(tree_, at_.carried, at_.folder, at_.folderInfo, Access::WriteIn)) {
      at_.problem = beyond(tree_, *writer, "write");
      at_.problem.where = at_.folderPath;
    }
  }

  bool failWith(Problem problem) {
    at_.problem = std::move(problem);
    return false;
  }

  // Everyone who could have put the entry `found` under its name here.
  // (named `name` there).
  Writers carriedHere(const LookedUp<Handle>& found, const std::string& name) const {
    const bool sticky = (at_.folderInfo.permissions & kSticky) != 0 && found.info.kind == NodeKind::Directory;
    const Writers own =
        sticky ? writersOfNode(tree_, found.node, found.info, joined(at_.folderPath, name), true, true) : Writers{};
    return carriedInto(at_.carried, at_.folderInfo, folderWriters_, found.info, own);
  }

  // Why the entry `found` under `name` may not be taken for this step, if it may not.
  Problem judge(const LookedUp<Handle>& found, const std::string& name, bool last) {
    const Writers carried = carriedHere(found, name);
    Problem problem;
    if (found.info.kind == NodeKind::SymbolicLink) {
      problem = linkProblem(tree_, folderWriters_, found.info);
    } else if (found.info.kind == NodeKind::Directory && (!last || goal_ == WalkGoal::EnterFolder)) {
      if (const Writer* writer = outOfReach(tree_, carried, found.node, found.info, Access::Search)) {
        problem = beyond(tree_, *writer, "search");
      }
    } else if (last && goal_ == WalkGoal::Read && found.info.kind == NodeKind::RegularFile) {
      problem = inputProblem(tree_, found, carried);
    }
    if (problem) problem.where = joined(at_.folderPath, name);
    return problem;
  }

  // The entry `part` of the current folder: as written, or else, when the part
  // allows it, the one entry matching it without regard to case that the
  // rules accept (its name then put in `part`). Sets a problem on failure.
  LookedUp<Handle> lookUpPart(Part& part, bool last) {
    auto found = tree_.lookUp(at_.folder, part.name);
    if (found.error) {
      failWith(Problem::of(Problem::Kind::Failed, found.error));
      return found;
    }
    if (found.info.kind != NodeKind::Missing || !part.caseless) {
      if (found.info.kind != NodeKind::Missing) failWith(judge(found, part.name, last));
      return found;
    }
    std::vector<std::string> names;
    if (const std::error_code error = tree_.listNames(at_.folder, names)) {
      // The name may stand there in another case: not missing, but unknown.
      Problem problem = Problem::of(Problem::Kind::Failed, error);
      problem.where = at_.folderPath;
      problem.need = kListing;
      failWith(std::move(problem));
      return found;
    }
    return pickCandidate(part, caselessMatches(names, part.name), last, std::move(found));
  }

  // The one of `candidates` the rules accept; `missing` when none is, with the
  // first refusal set, or when two are, as ambiguous.
  LookedUp<Handle> pickCandidate(Part& part, const std::vector<std::string>& candidates, bool last,
                                 LookedUp<Handle> missing) {
    std::vector<std::pair<std::string, LookedUp<Handle>>> accepted;
    Problem firstRefusal;
    for (const std::string& candidate : candidates) {
      auto found = tree_.lookUp(at_.folder, candidate);
      if (found.error || found.info.kind == NodeKind::Missing) continue;
      Problem problem = judge(found, candidate, last);
      if (!problem) {
        accepted.emplace_back(candidate, std::move(found));
      } else if (!firstRefusal) {
        firstRefusal = std::move(problem);
      }
    }
    if (accepted.size() > 1) {
      Problem problem = Problem::of(Problem::Kind::Ambiguous);
      problem.where = joined(at_.folderPath, accepted[0].first);
      problem.other = joined(at_.folderPath, accepted[1].first);
      failWith(std::move(problem));
      return missing;
    }
    if (accepted.empty()) {
      if (firstRefusal) failWith(std::move(firstRefusal));
      return missing;
    }
    part.name = accepted.front().first;
    return std::move(accepted.front().second);
  }

  Tree& tree_;
  WalkGoal goal_;
  Resolved<Handle> at_;
  Writers folderWriters_;  // those of the folder the walk stands in
  int hops_ = 0;
};

}  // namespace resolution
}  // namespace glimvor::platform
