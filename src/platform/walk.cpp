#include "platform/walk.h"

#include <algorithm>
#include <deque>

namespace glimvor::platform {
namespace {

struct Part {
  std::string name;
  bool caseless;  // may be matched without regard to case
};

// `c` with A to Z made small; DOS names know no other case.
unsigned char asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` differ at most in the case of A to Z.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return asciiLower(static_cast<unsigned char>(x)) == asciiLower(static_cast<unsigned char>(y));
  });
}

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

// The entries of `names` that match `part` without regard to case, in byte order.
std::vector<std::string> caselessMatches(const std::vector<std::string>& names, std::string_view part) {
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (sameIgnoringCase(candidate, part)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// `writer` named for the sysop. Only a refusal needs the name: the account
// database costs more than the rest of a small run.
Writer labelled(const WalkTree& tree, Writer writer) {
  if (writer.kind == Writer::Kind::User) writer.label = tree.userLabel(writer.id);
  if (writer.kind == Writer::Kind::Group) writer.label = tree.groupLabel(writer.id);
  if (writer.kind == Writer::Kind::Everyone) writer.label = "every account";
  return writer;
}

// Everyone who could have put an entry of `entry` under its name in a folder
// of `folder` whose own writers are `folderWriters`, `carried` having been
// carried there. A sticky folder stops renames out of it, not moves in nor
// hard links under a free name: only a folder, which has no hard links and
// can be moved only by one who may write it, is taken as placed by its
// owner, the sticky folder's owner or one who may write it (`entryWriters`).
Writers carriedInto(const Writers& carried, const NodeInfo& folder, const Writers& folderWriters,
                    const NodeInfo& entry, const Writers& entryWriters) {
  Writers into = carried;
  const bool guarded = (folder.permissions & kSticky) != 0 && entry.kind == NodeKind::Folder;
  for (const Writer& writer : folderWriters) {
    const bool folderOwner = writer.kind == Writer::Kind::User && writer.id == folder.owner;
    if (!guarded || folderOwner) addWriter(into, writer);
  }
  if (guarded) addWriters(into, entryWriters);
  return into;
}

// The first of `writers` that may not use `node` (now `info`) as `need` asks, if any.
const Writer* outOfReach(const WalkTree& tree, const Writers& writers, int node, const NodeInfo& info,
                         Access need) {
  if (writers.empty()) return nullptr;
  const Rights rights = rightsOf(info.permissions, info.owner, info.group, tree.accessAcl(node));
  for (const Writer& writer : writers) {
    const std::optional<std::vector<unsigned>> groups =
        writer.kind == Writer::Kind::User ? tree.groupsOf(writer.id) : std::nullopt;
    if (!mayAccess(writer, groups, rights, need)) return &writer;
  }
  return nullptr;
}

// `writer` could have arranged the way, but may not `need` what is at its end.
Problem beyond(const WalkTree& tree, const Writer& writer, std::string need) {
  Problem problem = Problem::of(Problem::Kind::BeyondWriter);
  problem.writer = labelled(tree, writer);
  problem.need = std::move(need);
  return problem;
}

// Whether a walk met nothing under a part of its name: nothing there, or a
// file where a folder was to be.
bool foundNothing(const Problem& problem) {
  return problem.kind == Problem::Kind::Missing || problem.kind == Problem::Kind::NotAFolder;
}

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
    const LookedUp found = lookUpPart(part, last);
    if (at_.problem) return false;
    if (found.info.kind == NodeKind::SymbolicLink) return followLink(found, parts);
    if (last) {
      reach(found, std::move(part.name));
      return false;
    }
    return intoFolder(found, part.name);
  }

  // Puts the target of the link `found` in front of `parts`, from the top
  // when it starts with "/"; false with a problem set.
  bool followLink(const LookedUp& found, std::deque<Part>& parts) {
    at_.carried = carriedHere(found, {});
    if (++hops_ > kMaxLinkHops) {
      return failWith(
          Problem::of(Problem::Kind::Failed, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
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
    folderWriters_ = writersOfNode(tree_, at_.folder, at_.folderInfo, at_.folderPath, true, user_);
    return true;
  }

  // Steps into the folder `found`, as the walk carried into it; false with a problem set.
  bool intoFolder(const LookedUp& found, const std::string& name) {
    if (found.info.kind != NodeKind::Folder) {
      const bool missing = found.info.kind == NodeKind::Missing;
      Problem problem = Problem::of(
          missing ? Problem::Kind::Missing : Problem::Kind::NotAFolder,
          std::make_error_code(missing ? std::errc::no_such_file_or_directory : std::errc::not_a_directory));
      problem.where = joined(at_.folderPath, name);
      return failWith(std::move(problem));
    }
    at_.carried = carriedHere(found, name);
    const std::string path = at_.folderPath == "/" ? "/" + name : joined(at_.folderPath, name);
    return standIn(found.node, found.info, path);
  }

  // Ends the walk at `found`, named `name` in the folder it stands in.
  void reach(const LookedUp& found, std::string name) {
    at_.carried = carriedHere(found, name);
    at_.name = std::move(name);
    if (found.info.kind != NodeKind::Missing) at_.node = found.node;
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

  // Everyone who could have put the entry `found` under its name here
  // (named `name` there).
  Writers carriedHere(const LookedUp& found, const std::string& name) const {
    const bool sticky = (at_.folderInfo.permissions & kSticky) != 0 && found.info.kind == NodeKind::Folder;
    const Writers own = sticky ? writersOfNode(tree_, found.node, found.info, joined(at_.folderPath, name), true,
                                               user_, true)
                               : Writers{};
    return carriedInto(at_.carried, at_.folderInfo, folderWriters_, found.info, own);
  }

  // Why the link `info` may not be followed: none in an open folder,
  // elsewhere only root's and the user's judged for.
  Problem linkProblem(const NodeInfo& info) const {
    Problem problem;
    if (!folderWriters_.empty()) {
      problem.kind = Problem::Kind::LinkInOpenFolder;
      problem.writer = labelled(tree_, folderWriters_.front());
    } else if (info.owner != 0 && info.owner != user_) {
      problem.kind = Problem::Kind::UntrustedLink;
      problem.linkOwner = info.owner;
      problem.ownerLabel = tree_.userLabel(info.owner);
    }
    return problem;
  }

  // Why the regular file `found` may not be read, `carried` having been carried
  // to it: a hard link of another's, or a carried writer that may not read it.
  Problem inputProblem(const LookedUp& found, const Writers& carried) const {
    if (found.info.links > 1 && found.info.owner != 0 && found.info.owner != user_) {
      Problem problem = Problem::of(Problem::Kind::SharedHardLink);
      problem.links = found.info.links;
      problem.linkOwner = found.info.owner;
      problem.ownerLabel = tree_.userLabel(found.info.owner);
      return problem;
    }
    if (const Writer* writer = outOfReach(tree_, carried, found.node, found.info, Access::Read)) {
      return beyond(tree_, *writer, "read");
    }
    return {};
  }

  // Why the entry `found` under `name` may not be taken for this step, if it may not.
  Problem judge(const LookedUp& found, const std::string& name, bool last) const {
    const Writers carried = carriedHere(found, name);
    Problem problem;
    if (found.info.kind == NodeKind::SymbolicLink) {
      problem = linkProblem(found.info);
    } else if (found.info.kind == NodeKind::Folder && (!last || goal_ == WalkGoal::EnterFolder)) {
      if (const Writer* writer = outOfReach(tree_, carried, found.node, found.info, Access::Search)) {
        problem = beyond(tree_, *writer, "search");
      }
    } else if (last && goal_ == WalkGoal::Read && found.info.kind == NodeKind::RegularFile) {
      problem = inputProblem(found, carried);
    }
    if (problem) problem.where = joined(at_.folderPath, name);
    return problem;
  }

  // The entry `part` of the current folder: as written, or else, when the part
  // allows it, the one entry matching it without regard to case that the
  // rules accept (its name then put in `part`). Sets a problem on failure.
  LookedUp lookUpPart(Part& part, bool last) {
    const LookedUp found = tree_.lookUp(at_.folder, part.name);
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
    return pickCandidate(part, caselessMatches(names, part.name), last, found);
  }

  // The one of `candidates` the rules accept; `missing` when none is, with the
  // first refusal set, or when two are, as ambiguous.
  LookedUp pickCandidate(Part& part, const std::vector<std::string>& candidates, bool last,
                         const LookedUp& missing) {
    std::vector<std::pair<std::string, LookedUp>> accepted;
    Problem firstRefusal;
    for (const std::string& candidate : candidates) {
      const LookedUp found = tree_.lookUp(at_.folder, candidate);
      if (found.error || found.info.kind == NodeKind::Missing) continue;
      Problem problem = judge(found, candidate, last);
      if (!problem) {
        accepted.emplace_back(candidate, found);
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
    return accepted.front().second;
  }

  WalkTree& tree_;
  WalkGoal goal_;
  unsigned user_;  // whom every entry is judged for
  Resolved at_;
  Writers folderWriters_;  // those of the folder the walk stands in
  int hops_ = 0;
};

}  // namespace

Writers writersOfNode(WalkTree& tree, int node, const NodeInfo& info, const std::string& path, bool folder,
                      unsigned user, bool movers) {
  // Its ACL is asked only where the group bits, which show its mask, allow
  // writing: elsewhere no entry of it can.
  const bool foreign = folder && tree.foreignOwners(node);
  const AccessAcl acl = (info.permissions & kGroupWrite) != 0 ? tree.accessAcl(node) : AccessAcl{};
  Writers writers = writersOf(info, acl, path, user, foreign, movers);
  // Where everyone may write, a group adds nothing, and the account database
  // costs more than the rest of a small run (a sticky /tmp is on most ways).
  const bool everyone = std::any_of(writers.begin(), writers.end(),
                                    [](const Writer& writer) { return writer.kind == Writer::Kind::Everyone; });
  if (everyone) return writers;
  Writers own;
  for (Writer writer : writers) {
    if (writer.kind == Writer::Kind::Group) {
      if (const std::optional<unsigned> owner = tree.privateGroupOf(writer.id)) {
        if (*owner == 0 || *owner == user) continue;
        writer = {Writer::Kind::User, *owner, path, "its group is that user's own", {}};
      }
    }
    addWriter(own, writer);
  }
  return own;
}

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
  if (found.folderPath == "/" && found.name != ".") folder.path = "/" + found.name;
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
  addWriters(folder.writers, writersOfNode(tree, found.node, found.info, folder.path, true, actor));
  if (!folder.writers.empty()) folder.writers.front() = labelled(tree, folder.writers.front());
  return {std::move(found), std::move(folder)};
}

Problem problemForReading(const Resolved& found) {
  if (found.problem) return found.problem;
  if (found.info.kind == NodeKind::Missing) {
    return Problem::of(Problem::Kind::Missing, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (found.info.kind != NodeKind::RegularFile) return Problem::of(Problem::Kind::NotRegularFile);
  return {};
}

Problem problemForReplacing(const Resolved& found) {
  if (found.problem) return found.problem;
  if (found.info.kind != NodeKind::Missing && found.info.kind != NodeKind::RegularFile) {
    return Problem::of(Problem::Kind::NotRegularFile);
  }
  return {};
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
