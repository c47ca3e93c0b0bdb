#include "platform/walk.h"

#include <algorithm>
#include <deque>

#include "platform/walk_checks.h"

namespace glimvor::platform {
namespace {

// How a part is matched: as written alone, or, where missing as written,
// without regard to case.
enum class Match { Exact, Caseless };

struct Part {
  std::string name;
  Match match;
};

// What a step takes an entry for: a part on the way, or the last part, the
// entry the walk is for.
enum class Place { OnTheWay, Last };

// The parts of `path` between any of `separators`, empty ones and "." dropped.
std::deque<Part> split(std::string_view path, std::string_view separators, Match match) {
  std::deque<Part> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back({std::string(part), match});
    start = end + 1;
  }
  return parts;
}

// Whether a walk found nothing under a part of its name: nothing there, or a
// file where a directory was to be.
bool foundNothing(const Problem& problem) {
  return problem.kind == Problem::Kind::Missing || problem.kind == Problem::Kind::NotADirectory;
}

// The writers of the directory `node` who could move it into another
// directory: moving needs write to it alone (its ".." changes, with no search).
Writers moversOfDirectory(WalkTree& tree, int node, const NodeInfo& info, const std::string& path, unsigned user) {
  const AccessAcl acl = (info.permissions & kGroupWrite) != 0 ? tree.accessAcl(node) : AccessAcl{};
  return moversOf(info, acl, path, user, tree.foreignOwners(node));
}

// What one step found for a part: the entry and everyone who could have put
// it there, or the problem that stops the walk.
struct StepResult {
  LookedUp entry;
  Writers carried;
  Problem problem;
};

// One walk in progress: the directory it stands in and what it carries.
class Walker {
 public:
  Walker(WalkTree& tree, WalkGoal goal, Writers carried, unsigned user) : tree_(tree), goal_(goal), user_(user) {
    at_.carried = std::move(carried);
  }

  // Walks `name`, parts split at any of `separators` and matched as `match` says.
  Resolved walk(std::string_view name, std::string_view separators, Match match) {
    const bool fromTop = !name.empty() && separators.find(name.front()) != std::string_view::npos;
    std::deque<Part> parts = split(name, separators, match);
    if (parts.empty()) parts.push_back({".", Match::Exact});
    Problem problem = fromTop ? enter(tree_.root(), "/") : enter(tree_.start(), tree_.startPath());
    while (!problem && !parts.empty()) problem = step(parts);
    at_.problem = std::move(problem);
    return std::move(at_);
  }

 private:
  // Takes the next of `parts`: along a link, into a directory, or onto the
  // entry the walk is for; the problem that stops the walk, if any.
  Problem step(std::deque<Part>& parts) {
    Part part = std::move(parts.front());
    parts.pop_front();
    const Place place = parts.empty() ? Place::Last : Place::OnTheWay;
    StepResult found = lookUpPart(part, place);
    if (found.problem) return std::move(found.problem);
    if (found.entry.info.kind == NodeKind::SymbolicLink) return followLink(std::move(found), part.name, parts);
    if (place == Place::Last) return arrive(std::move(found), std::move(part.name));
    return intoDirectory(std::move(found), part.name);
  }

  // Puts the target of the link `found`, named `name`, in front of `parts`, from the top
  // when it starts with "/".
  Problem followLink(StepResult found, const std::string& name, std::deque<Part>& parts) {
    at_.carried = std::move(found.carried);
    const std::string path = joined(at_.directoryPath, name);
    if (++hops_ > kMaxLinkHops) {
      return Problem::at(Problem::Kind::Failed, path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    std::string target;
    if (const std::error_code error = tree_.readLink(found.entry.node, target)) {
      return Problem::at(Problem::Kind::Failed, path, error);
    }
    // The target is a Linux path: "/" alone separates, and case matters.
    std::deque<Part> targetParts = split(target, "/", Match::Exact);
    if (!target.empty() && target.front() == '/') {
      if (Problem problem = enter(tree_.root(), "/")) return problem;
    }
    if (targetParts.empty() && parts.empty()) targetParts.push_back({".", Match::Exact});
    parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
    return {};
  }

  // Stands in the directory `directory`, at `path`, and takes up its writers.
  Problem enter(const LookedUp& directory, std::string path) {
    if (directory.error) return Problem::at(Problem::Kind::Failed, std::move(path), directory.error);
    if (directory.info.kind == NodeKind::Missing) {
      return Problem::at(Problem::Kind::Failed, std::move(path),
                         std::make_error_code(std::errc::no_such_file_or_directory));
    }
    at_.directory = directory.node;
    at_.directoryInfo = directory.info;
    at_.directoryPath = std::move(path);
    directoryWriters_ = writersOfNode(tree_, at_.directory, at_.directoryInfo, at_.directoryPath, user_);
    return {};
  }

  // Steps into the directory `found`, named `name`.
  Problem intoDirectory(StepResult found, const std::string& name) {
    std::string path = joined(at_.directoryPath, name);
    if (found.entry.info.kind == NodeKind::Missing) {
      return Problem::at(Problem::Kind::Missing, std::move(path),
                         std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (found.entry.info.kind != NodeKind::Directory) {
      return Problem::at(Problem::Kind::NotADirectory, std::move(path),
                         std::make_error_code(std::errc::not_a_directory));
    }
    at_.carried = std::move(found.carried);
    return enter(found.entry, std::move(path));
  }

  // Ends the walk at `found`, named `name` in the directory it stands in.
  Problem arrive(StepResult found, std::string name) {
    at_.carried = std::move(found.carried);
    if (goal_ == WalkGoal::Replace) {
      if (const Writer* writer = firstDenied(tree_, at_.carried, at_.directory, at_.directoryInfo, Access::WriteIn)) {
        Problem problem = writerMayNot(tree_, *writer, "write");
        problem.where = at_.directoryPath;
        return problem;
      }
    }
    at_.name = std::move(name);
    if (found.entry.info.kind != NodeKind::Missing) at_.node = found.entry.node;
    at_.info = found.entry.info;
    return {};
  }

  // The entry `entry`, named `name` here, with everyone who could have put it
  // there. Where ".." leads only a mover of this directory could change, and
  // those were carried when it was entered: never by lexical normalisation,
  // since a link may stand on the way.
  StepResult withWriters(const LookedUp& entry, const std::string& name) const {
    if (name == "..") return {entry, at_.carried, {}};
    const std::string path = joined(at_.directoryPath, name);
    const Writers movers = placedByMovers(at_.directoryInfo, entry.info)
                               ? moversOfDirectory(tree_, entry.node, entry.info, path, user_)
                               : Writers{};
    return {entry, carriedInto(tree_, at_.carried, at_.directory, at_.directoryInfo, at_.directoryPath,
                               directoryWriters_, entry.info, movers, user_), {}};
  }

  // Why the entry `found` under `name` may not be taken for this step, if it may not.
  Problem refusal(const StepResult& found, const std::string& name, Place place) const {
    const LookedUp& entry = found.entry;
    Problem problem;
    if (entry.info.kind == NodeKind::SymbolicLink) {
      problem = linkProblem(tree_, directoryWriters_, entry.info, user_);
    } else if (entry.info.kind == NodeKind::Directory &&
               (place == Place::OnTheWay || goal_ == WalkGoal::EnterDirectory)) {
      if (const Writer* writer = firstDenied(tree_, found.carried, entry.node, entry.info, Access::Search)) {
        problem = writerMayNot(tree_, *writer, "search");
      }
    } else if (place == Place::Last && goal_ == WalkGoal::Read && entry.info.kind == NodeKind::RegularFile) {
      problem = inputProblem(tree_, entry, found.carried, user_);
    }
    if (problem) problem.where = joined(at_.directoryPath, name);
    return problem;
  }

  // The entry `part` of the current directory: as written, or else, when the
  // part allows it, the one entry matching it without regard to case that the
  // rules accept (its name then put in `part`).
  StepResult lookUpPart(Part& part, Place place) {
    const LookedUp entry = tree_.lookUp(at_.directory, part.name);
    const std::string path = joined(at_.directoryPath, part.name);
    if (entry.error) return {entry, {}, Problem::at(Problem::Kind::Failed, path, entry.error)};
    if (entry.info.kind != NodeKind::Missing || part.match == Match::Exact) {
      StepResult found = withWriters(entry, part.name);
      if (entry.info.kind != NodeKind::Missing) found.problem = refusal(found, part.name, place);
      return found;
    }
    std::vector<std::string> names;
    if (const std::error_code error = tree_.listNames(at_.directory, names)) {
      // The name may stand there in another case: not missing, but unknown.
      return {entry, {}, Problem::at(Problem::Kind::ListingFailed, at_.directoryPath, error)};
    }
    return pickCandidate(part, caselessMatches(names, part.name), place, entry);
  }

  // The one of `candidates` the rules accept; `missing` when none is, with the
  // first refusal, or when two are, as ambiguous. A candidate the system
  // could not look up stops the walk: what it is cannot be told.
  StepResult pickCandidate(Part& part, const std::vector<std::string>& candidates, Place place,
                           const LookedUp& missing) {
    std::vector<std::pair<std::string, StepResult>> accepted;
    Problem firstRefusal;
    for (const std::string& candidate : candidates) {
      const LookedUp entry = tree_.lookUp(at_.directory, candidate);
      const std::string path = joined(at_.directoryPath, candidate);
      if (entry.error) return {missing, {}, Problem::at(Problem::Kind::Failed, path, entry.error)};
      if (entry.info.kind == NodeKind::Missing) continue;  // gone since the listing
      StepResult found = withWriters(entry, candidate);
      Problem problem = refusal(found, candidate, place);
      if (!problem) {
        accepted.emplace_back(candidate, std::move(found));
      } else if (!firstRefusal) {
        firstRefusal = std::move(problem);
      }
    }
    if (accepted.size() > 1) {
      const std::string second = joined(at_.directoryPath, accepted[1].first);
      Problem problem = Problem::of(Problem::Kind::Ambiguous, SecondMatch{second});
      problem.where = joined(at_.directoryPath, accepted[0].first);
      return {missing, {}, std::move(problem)};
    }
    if (accepted.empty()) {
      StepResult none = withWriters(missing, part.name);
      none.problem = std::move(firstRefusal);
      return none;
    }
    part.name = accepted.front().first;
    return std::move(accepted.front().second);
  }

  WalkTree& tree_;
  WalkGoal goal_;
  unsigned user_;  // whom every entry is judged for
  Resolved at_;
  Writers directoryWriters_;  // those of the directory the walk stands in
  int hops_ = 0;
};

}  // namespace

Resolved resolveDosName(WalkTree& tree, std::string_view name, WalkGoal goal, const Writers& carried,
                        unsigned user) {
  if (name.find('\\') != std::string_view::npos) {
    Resolved exact = Walker(tree, goal, carried, user).walk(name, "/", Match::Exact);
    const bool missing = foundNothing(exact.problem) || (!exact.problem && exact.info.kind == NodeKind::Missing);
    if (!missing) return exact;
  }
  return Walker(tree, goal, carried, user).walk(name, "/\\", Match::Caseless);
}

std::pair<Resolved, RunDirectory> resolveRunDirectory(WalkTree& tree, std::string_view path, unsigned user) {
  Resolved found = Walker(tree, WalkGoal::EnterDirectory, {}, user).walk(path, "/", Match::Exact);
  RunDirectory directory;
  // A walk stopped on the way names the directory it was asked for, not the part it reached.
  directory.path = found.problem ? std::string(path)
                : found.name == "." ? found.directoryPath
                                    : joined(found.directoryPath, found.name);
  directory.problem = found.problem;
  if (!found.problem && found.info.kind == NodeKind::Missing) {
    directory.problem = Problem::at(Problem::Kind::Missing, directory.path,
                                    std::make_error_code(std::errc::no_such_file_or_directory));
  } else if (!found.problem && found.info.kind != NodeKind::Directory) {
    directory.problem =
        Problem::at(Problem::Kind::NotADirectory, directory.path, std::make_error_code(std::errc::not_a_directory));
  }
  directory.owner = found.info.owner;
  if (directory.problem) return {std::move(found), std::move(directory)};
  const unsigned actor = user == 0 && found.info.owner != 0 ? found.info.owner : user;
  if (actor != user) {
    const Resolved again = Walker(tree, WalkGoal::EnterDirectory, {}, actor).walk(path, "/", Match::Exact);
    if (again.problem) {
      directory.problem = again.problem;
    } else if (again.info.device != found.info.device || again.info.inode != found.info.inode) {
      directory.problem = Problem::at(Problem::Kind::Swapped, directory.path);
    }
    directory.carried = again.carried;
  } else {
    directory.carried = found.carried;
  }
  directory.writers = directory.carried;
  Writers own = writersOfNode(tree, found.node, found.info, directory.path, actor);
  // Root's own run directory is the sysop's to close, as a directory of the account the run acts as is.
  for (Writer& writer : own) writer.ours = writer.ours || (actor == 0 && found.info.owner == 0);
  addWriters(directory.writers, own);
  if (!directory.writers.empty()) directory.writers.front() = labelled(tree, directory.writers.front());
  return {std::move(found), std::move(directory)};
}

Writers writersOfNode(WalkTree& tree, int node, const NodeInfo& info, const std::string& path, unsigned user) {
  // Its ACL is asked only where the group bits, which show its mask, allow
  // writing: elsewhere no entry of it can.
  const bool foreign = info.kind == NodeKind::Directory && tree.foreignOwners(node);
  const AccessAcl acl = (info.permissions & kGroupWrite) != 0 ? tree.accessAcl(node) : AccessAcl{};
  return writersOf(info, acl, path, user, foreign);
}

Writers inputWriters(WalkTree& tree, const Resolved& found, unsigned user) {
  Writers writers = found.carried;
  addWriters(writers, writersOfNode(tree, found.node, found.info, joined(found.directoryPath, found.name), user));
  return writers;
}

Problem problemForReading(const Resolved& found) {
  if (found.problem) return found.problem;
  const std::string path = joined(found.directoryPath, found.name);
  if (found.info.kind == NodeKind::Missing) {
    return Problem::at(Problem::Kind::Missing, path, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (found.info.kind != NodeKind::RegularFile) return Problem::at(Problem::Kind::NotRegularFile, path);
  return {};
}

Problem problemForReplacing(const Resolved& found) {
  if (found.problem) return found.problem;
  if (found.info.kind != NodeKind::Missing && found.info.kind != NodeKind::RegularFile) {
    return Problem::at(Problem::Kind::NotRegularFile, joined(found.directoryPath, found.name));
  }
  return {};
}

std::vector<std::string> pathParts(std::string_view path) {
  std::vector<std::string> names;
  for (Part& part : split(path, "/", Match::Exact)) names.push_back(std::move(part.name));
  return names;
}

std::string joined(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  return directory + (directory.back() == '/' ? "" : "/") + std::string(name);
}

}  // namespace glimvor::platform
