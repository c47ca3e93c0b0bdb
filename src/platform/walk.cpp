#include "platform/walk.h"

#include <algorithm>
#include <deque>

#include "platform/walk_checks.h"

namespace glimvor::platform {
namespace {

struct Part {
  std::string name;
  bool caseless;  // may be matched without regard to case
};

// The parts of `path` between any of `separators`, empty ones and "." dropped.
std::deque<Part> split(std::string_view path, std::string_view separators, bool caseless) {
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

// Whether a walk met nothing under a part of its name: nothing there, or a
// file where a folder was to be.
bool foundNothing(const Problem& problem) {
  return problem.kind == Problem::Kind::Missing || problem.kind == Problem::Kind::NotAFolder;
}

// An entry a lookup met for a part, and everyone who could have put it
// there: judged once, then carried on by the step that takes it.
struct Met {
  LookedUp found;
  Writers carried;
};

// One walk in progress: where it stands and what it carries.
class Walker {
 public:
  Walker(WalkTree& tree, WalkGoal goal, Writers carried, unsigned user) : tree_(tree), goal_(goal), user_(user) {
    at_.carried = std::move(carried);
  }

  // Walks `name`, parts split at any of `separators` and, when `caseless`,
  // matched without regard to case where missing as written.
  Resolved walk(std::string_view name, std::string_view separators, bool caseless) {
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
    Met met = lookUpPart(part, last);
    if (at_.problem) return false;
    if (met.found.info.kind == NodeKind::SymbolicLink) return followLink(std::move(met), parts);
    if (last) {
      reach(std::move(met), std::move(part.name));
      return false;
    }
    return intoFolder(std::move(met), part.name);
  }

  // Puts the target of the link `met` in front of `parts`, from the top
  // when it starts with "/"; false with a problem set.
  bool followLink(Met met, std::deque<Part>& parts) {
    at_.carried = std::move(met.carried);
    if (++hops_ > kMaxLinkHops) {
      return failWith(
          Problem::of(Problem::Kind::Failed, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    std::string target;
    if (const std::error_code error = tree_.readLink(met.found.node, target)) {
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
  bool enter(int folder, std::string path) {
    NodeInfo info;
    if (const std::error_code error = tree_.infoOf(folder, info)) {
      return failWith(Problem::of(Problem::Kind::Failed, error));
    }
    return standIn(folder, info, std::move(path));
  }

  bool standIn(int folder, const NodeInfo& info, std::string path) {
    at_.folder = folder;
    at_.folderInfo = info;
    at_.folderPath = std::move(path);
    folderWriters_ = writersOfNode(tree_, at_.folder, at_.folderInfo, at_.folderPath, user_);
    return true;
  }

  // Steps into the folder `met`, named `name`; false with a problem set.
  bool intoFolder(Met met, const std::string& name) {
    if (met.found.info.kind != NodeKind::Folder) {
      const bool missing = met.found.info.kind == NodeKind::Missing;
      Problem problem = Problem::of(
          missing ? Problem::Kind::Missing : Problem::Kind::NotAFolder,
          std::make_error_code(missing ? std::errc::no_such_file_or_directory : std::errc::not_a_directory));
      problem.where = joined(at_.folderPath, name);
      return failWith(std::move(problem));
    }
    at_.carried = std::move(met.carried);
    return standIn(met.found.node, met.found.info, joined(at_.folderPath, name));
  }

  // Ends the walk at `met`, named `name` in the folder it stands in.
  void reach(Met met, std::string name) {
    at_.carried = std::move(met.carried);
    at_.name = std::move(name);
    if (met.found.info.kind != NodeKind::Missing) at_.node = met.found.node;
    at_.info = met.found.info;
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

  // The entry `found`, named `name` here, with everyone who could have put it
  // there. Where ".." leads only a mover of this folder could change, and
  // those were carried when it was entered: never by lexical normalisation,
  // since a link may stand on the way.
  Met met(const LookedUp& found, const std::string& name) const {
    if (name == "..") return {found, at_.carried};
    const bool moversOnly = placedByMovers(at_.folderInfo, found.info);
    const Writers movers =
        moversOnly ? writersOfNode(tree_, found.node, found.info, joined(at_.folderPath, name), user_, true) : Writers{};
    return {found, carriedInto(tree_, at_.carried, at_.folder, at_.folderInfo, at_.folderPath, folderWriters_, found.info, movers, user_)};
  }

  // Why the entry `met` under `name` may not be taken for this step, if it may not.
  Problem judge(const Met& met, const std::string& name, bool last) const {
    const LookedUp& found = met.found;
    const Writers& carried = met.carried;
    Problem problem;
    if (found.info.kind == NodeKind::SymbolicLink) {
      problem = linkProblem(tree_, folderWriters_, found.info, user_);
    } else if (found.info.kind == NodeKind::Folder && (!last || goal_ == WalkGoal::EnterFolder)) {
      if (const Writer* writer = outOfReach(tree_, carried, found.node, found.info, Access::Search)) {
        problem = beyond(tree_, *writer, "search");
      }
    } else if (last && goal_ == WalkGoal::Read && found.info.kind == NodeKind::RegularFile) {
      problem = inputProblem(tree_, found, carried, user_);
    }
    if (problem) problem.where = joined(at_.folderPath, name);
    return problem;
  }

  // The entry `part` of the current folder: as written, or else, when the part
  // allows it, the one entry matching it without regard to case that the
  // rules accept (its name then put in `part`). Sets a problem on failure.
  Met lookUpPart(Part& part, bool last) {
    const LookedUp found = tree_.lookUp(at_.folder, part.name);
    if (found.error) {
      failWith(Problem::of(Problem::Kind::Failed, found.error));
      return {found, {}};
    }
    if (found.info.kind != NodeKind::Missing || !part.caseless) {
      Met here = met(found, part.name);
      if (found.info.kind != NodeKind::Missing) failWith(judge(here, part.name, last));
      return here;
    }
    std::vector<std::string> names;
    if (const std::error_code error = tree_.listNames(at_.folder, names)) {
      // The name may stand there in another case: not missing, but unknown.
      Problem problem = Problem::of(Problem::Kind::Failed, error);
      problem.where = at_.folderPath;
      problem.detail = ListingFailed{};
      failWith(std::move(problem));
      return {found, {}};
    }
    return pickCandidate(part, caselessMatches(names, part.name), last, found);
  }

  // The one of `candidates` the rules accept; `missing` when none is, with the
  // first refusal set, or when two are, as ambiguous.
  Met pickCandidate(Part& part, const std::vector<std::string>& candidates, bool last, const LookedUp& missing) {
    std::vector<std::pair<std::string, Met>> accepted;
    Problem firstRefusal;
    for (const std::string& candidate : candidates) {
      const LookedUp found = tree_.lookUp(at_.folder, candidate);
      if (found.error || found.info.kind == NodeKind::Missing) continue;
      Met here = met(found, candidate);
      Problem problem = judge(here, candidate, last);
      if (!problem) {
        accepted.emplace_back(candidate, std::move(here));
      } else if (!firstRefusal) {
        firstRefusal = std::move(problem);
      }
    }
    if (accepted.size() > 1) {
      Problem problem = Problem::of(Problem::Kind::Ambiguous, SecondMatch{joined(at_.folderPath, accepted[1].first)});
      problem.where = joined(at_.folderPath, accepted[0].first);
      failWith(std::move(problem));
      return {missing, {}};
    }
    if (accepted.empty()) {
      if (firstRefusal) failWith(std::move(firstRefusal));
      return met(missing, part.name);
    }
    part.name = accepted.front().first;
    return std::move(accepted.front().second);
  }

  WalkTree& tree_;
  WalkGoal goal_;
  unsigned user_;  // whom every entry is judged for
  Resolved at_;
  Writers folderWriters_;  // those of the folder the walk stands in
  int hops_ = 0;
};

}  // namespace

Resolved resolveDosName(WalkTree& tree, std::string_view name, WalkGoal goal, const Writers& carried,
                        unsigned user) {
  if (name.find('\\') != std::string_view::npos) {
    Resolved exact = Walker(tree, goal, carried, user).walk(name, "/", false);
    const bool missing = foundNothing(exact.problem) || (!exact.problem && exact.info.kind == NodeKind::Missing);
    if (!missing) return exact;
  }
  return Walker(tree, goal, carried, user).walk(name, "/\\", true);
}

std::pair<Resolved, RunFolder> resolveRunFolder(WalkTree& tree, std::string_view path, unsigned user) {
  Resolved found = Walker(tree, WalkGoal::EnterFolder, {}, user).walk(path, "/", false);
  RunFolder folder;
  folder.problem = found.problem;
  if (!found.problem && found.info.kind == NodeKind::Missing) {
    folder.problem = Problem::of(Problem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  } else if (!found.problem && found.info.kind != NodeKind::Folder) {
    folder.problem = Problem::of(Problem::Kind::NotAFolder, std::make_error_code(std::errc::not_a_directory));
  }
  folder.path = found.name == "." ? found.folderPath : joined(found.folderPath, found.name);
  // A walk stopped on the way names the folder it was asked for, not the part it reached.
  if (found.problem) folder.path = std::string(path);
  folder.owner = found.info.owner;
  if (folder.problem) return {std::move(found), std::move(folder)};
  const unsigned actor = user == 0 && found.info.owner != 0 ? found.info.owner : user;
  if (actor != user) {
    const Resolved again = Walker(tree, WalkGoal::EnterFolder, {}, actor).walk(path, "/", false);
    if (again.problem) {
      folder.problem = again.problem;
    } else if (again.info.device != found.info.device || again.info.inode != found.info.inode) {
      folder.problem = Problem::of(Problem::Kind::Swapped);
    }
    folder.carried = again.carried;
  } else {
    folder.carried = found.carried;
  }
  folder.writers = folder.carried;
  Writers own = writersOfNode(tree, found.node, found.info, folder.path, actor);
  // Root's own run folder is the sysop's to close, as a folder of the account the run acts as is.
  for (Writer& writer : own) writer.ours = writer.ours || (actor == 0 && found.info.owner == 0);
  addWriters(folder.writers, own);
  if (!folder.writers.empty()) folder.writers.front() = labelled(tree, folder.writers.front());
  return {std::move(found), std::move(folder)};
}

std::vector<std::string> pathParts(std::string_view path) {
  std::vector<std::string> names;
  for (Part& part : split(path, "/", false)) names.push_back(std::move(part.name));
  return names;
}

std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

}  // namespace glimvor::platform
