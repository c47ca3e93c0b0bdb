#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/writers.h"

// The rule: a name is walked one part at a time from a held folder, and every
// step is checked on what was actually found there, so nothing can be swapped
// in between a check and a use. The walk carries the writers of every folder
// it passes (writers.h) and never drops them: each folder passed must be
// searchable, and what is read readable, by every one of them, because any of
// them could have renamed it into place. In a folder with writers no symbolic
// link is followed; elsewhere only links of root or of the running user are.
//
// The walk is written once, here, over a `Tree` that both the real file
// system and the in-memory one of the tests provide:
//   using Handle = ...;   movable; holds one node found, like an O_PATH descriptor
//   Handle start();       the folder relative names start from
//   std::string startPath();  that folder's path, for messages
//   Handle root();        "/"
//   std::error_code infoOf(const Handle& node, NodeInfo& info);  what a held node is now
//   LookedUp<Handle> lookUp(const Handle& folder, std::string_view name);
//                         the entry `name` of `folder`, links not followed
//   std::error_code readLink(const Handle& link, std::string& target);
//   std::error_code listNames(const Handle& folder, std::vector<std::string>& names);
//   unsigned runningUser() const;  whom entries are judged for: the running user,
//   void actAs(unsigned user);     or the one set here (by a run as root only)
//   bool hasAcl(const Handle& node);          it carries an access ACL
//   bool foreignOwners(const Handle& folder); its file system's owners mean nothing here
//   std::vector<unsigned> groupsOf(unsigned user);   the account's groups; none without one
//   std::string userLabel(unsigned user), groupLabel(unsigned group);  for messages

namespace glimvor::platform {

// As many links as the kernel follows in one path.
inline constexpr int kMaxLinkHops = 40;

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
  NodeInfo folderInfo;
  std::string folderPath;  // as walked, for messages
  std::string name;
  Handle node;
  NodeInfo info;
  Writers carried;        // everyone who could have put the entry where it is
  AccessProblem problem;  // set when the walk could not reach the last part
};

// What a walk is for: its last part is read, replaced, or worked in.
enum class WalkGoal { Read, Replace, EnterFolder };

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

// The entries of `names` that match `part` without regard to case, in byte order.
inline std::vector<std::string> caselessMatches(const std::vector<std::string>& names, std::string_view part) {
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (sameIgnoringCase(candidate, part)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

inline std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

// The writers of `node` (writers.h), named for the sysop; for a folder, its
// file system counts too.
template <typename Tree>
Writers writersOfNode(Tree& tree, const typename Tree::Handle& node, const NodeInfo& info, const std::string& path,
                      bool folder) {
  const bool groupMayWrite = (info.permissions & kGroupWrite) != 0;
  const bool foreign = folder && tree.foreignOwners(node);
  Writers found = writersOf(info, path, tree.runningUser(), foreign, groupMayWrite && tree.hasAcl(node));
  for (Writer& writer : found) {
    if (writer.kind == Writer::Kind::User) writer.label = tree.userLabel(writer.id);
    if (writer.kind == Writer::Kind::Group) writer.label = tree.groupLabel(writer.id);
    if (writer.kind == Writer::Kind::Everyone) writer.label = "every account";
  }
  return found;
}

// One walk in progress: where it stands and what it carries.
template <typename Tree>
class Walker {
 public:
  using Handle = typename Tree::Handle;

  Walker(Tree& tree, WalkGoal goal, Writers carried) : tree_(tree), goal_(goal) {
    at_.carried = std::move(carried);
  }

  Resolved<Handle> walk(std::string_view name, std::string_view separators, bool caseless) {
    const bool fromTop = !name.empty() && separators.find(name.front()) != std::string_view::npos;
    if (!enter(fromTop ? tree_.root() : tree_.start(), fromTop ? "/" : tree_.startPath())) return std::move(at_);
    std::deque<Part> parts = split(name, separators, caseless);
    if (parts.empty()) parts.push_back({".", false});
    while (!parts.empty()) {
      Part part = std::move(parts.front());
      parts.pop_front();
      const bool last = parts.empty();
      auto found = lookUpPart(part, last);
      if (at_.problem) return std::move(at_);
      if (found.info.kind == NodeKind::SymbolicLink) {
        if (!follow(found, parts)) return std::move(at_);
        continue;
      }
      if (last) return finish(std::move(found), std::move(part.name));
      if (!intoFolder(std::move(found), part.name)) return std::move(at_);
    }
    return std::move(at_);  // not reached: the loop returns at the last part
  }

 private:
  // Stands in `folder` and takes up its writers; false with a problem set.
  bool enter(Handle folder, std::string path) {
    NodeInfo info;
    if (const std::error_code error = tree_.infoOf(folder, info)) {
      return failWith(AccessProblem::of(AccessProblem::Kind::Failed, error));
    }
    at_.folder = std::move(folder);
    at_.folderInfo = info;
    at_.folderPath = std::move(path);
    folderWriters_ = writersOfEntry(at_.folder, at_.folderInfo, at_.folderPath, true);
    return true;
  }

  bool failWith(AccessProblem problem) {
    at_.problem = std::move(problem);
    return false;
  }

  Writers writersOfEntry(const Handle& node, const NodeInfo& info, const std::string& path, bool folder) {
    return writersOfNode(tree_, node, info, path, folder);
  }

  // Everyone who could have put an entry of `info` under its name here.
  Writers carriedInto(const NodeInfo& info) const {
    Writers carried = at_.carried;
    const bool sticky = (at_.folderInfo.permissions & kSticky) != 0;
    const unsigned owner = info.kind == NodeKind::Missing ? tree_.runningUser() : info.owner;
    const bool guarded = sticky && (owner == 0 || owner == tree_.runningUser() || owner == at_.folderInfo.owner);
    for (const Writer& writer : folderWriters_) {
      // Only its owner may rename another's entry in a sticky folder.
      const bool folderOwner = writer.kind == Writer::Kind::User && writer.id == at_.folderInfo.owner;
      if (!guarded || folderOwner) addWriter(carried, writer);
    }
    return carried;
  }

  // The first of `writers` that may not use `info` as `need` asks, if any.
  const Writer* outOfReach(const Writers& writers, const Handle& node, const NodeInfo& info, Access need) {
    if (writers.empty()) return nullptr;
    const bool acl = tree_.hasAcl(node);
    for (const Writer& writer : writers) {
      const std::vector<unsigned> groups =
          writer.kind == Writer::Kind::User ? tree_.groupsOf(writer.id) : std::vector<unsigned>{};
      if (!mayAccess(writer, groups, info, acl, need)) return &writer;
    }
    return nullptr;
  }

  // Why the entry `found` under `name` may not be taken for this step, if it may not.
  AccessProblem judge(const LookedUp<Handle>& found, const std::string& name, bool last) {
    const Writers carried = carriedInto(found.info);
    const std::string where = joined(at_.folderPath, name);
    AccessProblem problem;
    if (found.info.kind == NodeKind::SymbolicLink) {
      if (!folderWriters_.empty()) {
        problem.kind = AccessProblem::Kind::LinkInOpenFolder;
        problem.writer = folderWriters_.front();
      } else if (found.info.owner != 0 && found.info.owner != tree_.runningUser()) {
        problem.kind = AccessProblem::Kind::UntrustedLink;
        problem.linkOwner = found.info.owner;
      }
    } else if (found.info.kind == NodeKind::Directory && (!last || goal_ == WalkGoal::EnterFolder)) {
      if (const Writer* writer = outOfReach(carried, found.node, found.info, Access::Search)) {
        problem = beyond(*writer, "search");
      }
    } else if (last && goal_ == WalkGoal::Read && found.info.kind == NodeKind::RegularFile) {
      problem = judgeInput(found, carried);
    }
    if (problem) problem.where = where;
    return problem;
  }

  AccessProblem judgeInput(const LookedUp<Handle>& found, const Writers& carried) {
    if (found.info.links > 1 && found.info.owner != 0 && found.info.owner != tree_.runningUser()) {
      AccessProblem problem = AccessProblem::of(AccessProblem::Kind::SharedHardLink);
      problem.links = found.info.links;
      problem.linkOwner = found.info.owner;
      return problem;
    }
    if (const Writer* writer = outOfReach(carried, found.node, found.info, Access::Read)) return beyond(*writer, "read");
    return {};
  }

  static AccessProblem beyond(const Writer& writer, std::string need) {
    AccessProblem problem = AccessProblem::of(AccessProblem::Kind::BeyondWriter);
    problem.writer = writer;
    problem.need = std::move(need);
    return problem;
  }

  // The entry `part` of the current folder: as written, or else, when the part
  // allows it, the one entry matching it without regard to case that the
  // rules accept (its name then put in `part`). Sets a problem on failure.
  LookedUp<Handle> lookUpPart(Part& part, bool last) {
    auto found = tree_.lookUp(at_.folder, part.name);
    if (found.error) {
      failWith(AccessProblem::of(AccessProblem::Kind::Failed, found.error));
      return found;
    }
    if (found.info.kind != NodeKind::Missing || !part.caseless) {
      if (found.info.kind != NodeKind::Missing) failWith(judge(found, part.name, last));
      return found;
    }
    std::vector<std::string> names;
    if (tree_.listNames(at_.folder, names)) return found;
    return pickCandidate(part, caselessMatches(names, part.name), last, std::move(found));
  }

  LookedUp<Handle> pickCandidate(Part& part, const std::vector<std::string>& candidates, bool last,
                                 LookedUp<Handle> missing) {
    std::vector<std::pair<std::string, LookedUp<Handle>>> accepted;
    AccessProblem firstRefusal;
    for (const std::string& candidate : candidates) {
      auto found = tree_.lookUp(at_.folder, candidate);
      if (found.error || found.info.kind == NodeKind::Missing) continue;
      AccessProblem problem = judge(found, candidate, last);
      if (!problem) {
        accepted.emplace_back(candidate, std::move(found));
      } else if (!firstRefusal) {
        firstRefusal = std::move(problem);
      }
    }
    if (accepted.size() > 1) {
      AccessProblem problem = AccessProblem::of(AccessProblem::Kind::Ambiguous);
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

  // Puts the target of the link `found` in front of `parts`; false with a problem set.
  bool follow(const LookedUp<Handle>& found, std::deque<Part>& parts) {
    at_.carried = carriedInto(found.info);
    if (++hops_ > kMaxLinkHops) {
      return failWith(AccessProblem::of(AccessProblem::Kind::Failed,
                                        std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    std::string target;
    if (const std::error_code error = tree_.readLink(found.node, target)) {
      return failWith(AccessProblem::of(AccessProblem::Kind::Failed, error));
    }
    // The target is a Linux path: "/" alone separates, and case matters.
    std::deque<Part> targetParts = split(target, "/", false);
    if (!target.empty() && target.front() == '/' && !enter(tree_.root(), "/")) return false;
    if (targetParts.empty() && parts.empty()) targetParts.push_back({".", false});
    parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
    return true;
  }

  // Steps into the folder `found`; false with a problem set.
  bool intoFolder(LookedUp<Handle> found, const std::string& name) {
    if (found.info.kind != NodeKind::Directory) {
      const std::errc why = found.info.kind == NodeKind::Missing ? std::errc::no_such_file_or_directory
                                                                 : std::errc::not_a_directory;
      return failWith(AccessProblem::of(AccessProblem::Kind::Missing, std::make_error_code(why)));
    }
    at_.carried = carriedInto(found.info);
    std::string path = name == ".." ? joined(at_.folderPath, "..") : joined(at_.folderPath, name);
    if (at_.folderPath == "/") path = "/" + name;
    at_.folder = std::move(found.node);
    at_.folderInfo = found.info;
    at_.folderPath = std::move(path);
    folderWriters_ = writersOfEntry(at_.folder, at_.folderInfo, at_.folderPath, true);
    return true;
  }

  Resolved<Handle> finish(LookedUp<Handle> found, std::string name) {
    at_.carried = carriedInto(found.info);
    at_.name = std::move(name);
    at_.node = std::move(found.node);
    at_.info = found.info;
    if (goal_ == WalkGoal::Replace) {
      if (const Writer* writer = outOfReach(at_.carried, at_.folder, at_.folderInfo, Access::Write)) {
        at_.problem = beyond(*writer, "write");
        at_.problem.where = at_.folderPath;
      }
    }
    return std::move(at_);
  }

  Tree& tree_;
  WalkGoal goal_;
  Resolved<Handle> at_;
  Writers folderWriters_;  // those of the folder the walk stands in
  int hops_ = 0;
};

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

// Walks `name` the DOS way, for `goal`, carrying `carried` from the start: a
// name holding "\" is first tried with "/" alone as the separator and exact
// parts (a Linux name may hold a backslash); then, and for every other name,
// "\" and "/" both separate and each part missing as written is matched
// without regard to case.
template <typename Tree>
Resolved<typename Tree::Handle> resolveDosName(Tree& tree, std::string_view name, WalkGoal goal,
                                               const Writers& carried) {
  if (name.find('\\') != std::string_view::npos) {
    auto exact = resolution::Walker<Tree>(tree, goal, carried).walk(name, "/", false);
    const bool missing = exact.problem.kind == AccessProblem::Kind::Missing ||
                         (!exact.problem && exact.info.kind == NodeKind::Missing);
    if (!missing) return exact;
  }
  return resolution::Walker<Tree>(tree, goal, carried).walk(name, "/\\", true);
}

// Walks the Linux path `path` to the folder a run is to work in. Run by root
// in a folder of another user's, the run will act as that user, so the walk
// is made again judged for that user, and must meet the same folder.
template <typename Tree>
std::pair<Resolved<typename Tree::Handle>, RunFolder> resolveRunFolder(Tree& tree, std::string_view path) {
  auto found = resolution::Walker<Tree>(tree, WalkGoal::EnterFolder, {}).walk(path, "/", false);
  RunFolder folder;
  folder.problem = found.problem;
  if (!found.problem && found.info.kind != NodeKind::Directory) {
    const std::errc why =
        found.info.kind == NodeKind::Missing ? std::errc::no_such_file_or_directory : std::errc::not_a_directory;
    folder.problem = AccessProblem::of(AccessProblem::Kind::Missing, std::make_error_code(why));
  }
  folder.path = found.name == "." ? found.folderPath : resolution::joined(found.folderPath, found.name);
  if (found.folderPath == "/" && found.name != ".") folder.path = "/" + found.name;
  folder.owner = found.info.owner;
  if (folder.problem) return {std::move(found), std::move(folder)};
  const bool asOwner = tree.runningUser() == 0 && found.info.owner != 0;
  if (asOwner) {
    tree.actAs(found.info.owner);
    auto again = resolution::Walker<Tree>(tree, WalkGoal::EnterFolder, {}).walk(path, "/", false);
    if (again.problem) {
      folder.problem = again.problem;
    } else if (again.info.device != found.info.device || again.info.inode != found.info.inode) {
      folder.problem = AccessProblem::of(AccessProblem::Kind::Swapped);
    }
    folder.carried = std::move(again.carried);
  } else {
    folder.carried = found.carried;
  }
  folder.writers = folder.carried;
  addWriters(folder.writers, resolution::writersOfNode(tree, found.node, found.info, folder.path, true));
  if (asOwner) tree.actAs(0);
  return {std::move(found), std::move(folder)};
}

}  // namespace glimvor::platform
