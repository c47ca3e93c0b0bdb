// The walk's own rules, on a tree of its own: no file system, no twin, only
// what walk_tree.h asks of a tree. Each row lays out a few entries under
// "/bbs" (the folder names start from) and walks one name the DOS way.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/name_resolution.h"

namespace glimvor::platform {
namespace {

using Kind = Problem::Kind;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr unsigned kUser = 1001;      // the running user, in the rows that are not root's
constexpr unsigned kStranger = 1002;  // an account in group 60
constexpr unsigned kGroup = 50;

// Nodes in a vector, node 0 the top; a handle is a node's number.
struct TinyTree {
  struct Node {
    NodeInfo info;
    std::string target;
    std::map<std::string, std::size_t, std::less<>> children;
    std::size_t parent = 0;
  };
  using Handle = std::size_t;

  Handle start() const { return here; }
  std::string startPath() const { return "/bbs"; }
  Handle root() const { return 0; }
  std::error_code infoOf(const Handle& node, NodeInfo& info) const {
    info = nodes[node].info;
    return {};
  }
  LookedUp<Handle> lookUp(const Handle& folder, std::string_view name) const {
    const Node& dir = nodes[folder];
    const auto it = dir.children.find(name);
    const Handle node = name == "." ? folder : name == ".." ? dir.parent : it == dir.children.end() ? kNone : it->second;
    return {node, node == kNone ? NodeInfo{} : nodes[node].info, {}};
  }
  std::error_code readLink(const Handle& link, std::string& target) const {
    target = nodes[link].target;
    return {};
  }
  std::error_code listNames(const Handle& folder, std::vector<std::string>& names) const {
    for (const auto& [name, node] : nodes[folder].children) names.push_back(name);
    return {};
  }
  unsigned runningUser() const { return acting.value_or(user); }
  void actAs(unsigned id) { acting = id; }
  AccessAcl accessAcl(const Handle&) const { return {}; }
  bool foreignOwners(const Handle&) const { return false; }
  std::optional<std::vector<unsigned>> groupsOf(unsigned id) const {
    return id == kStranger ? std::vector<unsigned>{60} : std::vector<unsigned>{};
  }
  std::optional<unsigned> privateGroupOf(unsigned) const { return std::nullopt; }
  std::string userLabel(unsigned id) const { return "user " + std::to_string(id); }
  std::string groupLabel(unsigned id) const { return "group " + std::to_string(id); }

  std::vector<Node> nodes{Node{{NodeKind::Directory, 0, 0, 0755}, {}, {}, 0}};
  Handle here = 0;
  unsigned user = 0;
  std::optional<unsigned> acting;
};
static_assert(WalkTree<TinyTree>);

struct Entry {
  std::string path;  // from the top; its folder laid out before it
  NodeInfo info;
  std::string target = {};
};

Entry folder(std::string path, unsigned mode = 0755, unsigned owner = 0, unsigned group = 0) {
  return {std::move(path), {NodeKind::Directory, owner, group, mode}};
}
Entry file(std::string path, unsigned mode = 0644, unsigned owner = 0, std::uint64_t links = 1, unsigned group = 0) {
  return {std::move(path), {NodeKind::RegularFile, owner, group, mode, 0, 0, links}};
}
Entry link(std::string path, std::string target, unsigned owner = 0) {
  return {std::move(path), {NodeKind::SymbolicLink, owner, 0, 0777}, std::move(target)};
}

// The tree of "/bbs" (root's, 0755) and `entries`, for `user`.
TinyTree treeOf(const std::vector<Entry>& entries, unsigned user) {
  TinyTree tree;
  tree.user = user;
  std::vector<Entry> all{folder("/bbs")};
  all.insert(all.end(), entries.begin(), entries.end());
  for (const Entry& entry : all) {
    const std::size_t slash = entry.path.rfind('/');
    std::size_t parent = 0;
    for (const auto& part : resolution::split(entry.path.substr(0, slash), "/", false)) {
      parent = tree.nodes[parent].children.at(part.name);
    }
    const std::size_t id = tree.nodes.size();
    tree.nodes.push_back({entry.info, entry.target, {}, parent});
    tree.nodes.back().info.inode = id;
    tree.nodes[parent].children[entry.path.substr(slash + 1)] = id;
  }
  tree.here = tree.nodes[0].children.at("bbs");
  return tree;
}

// `count` links, each to the next, the last to f.cfg.
std::vector<Entry> chain(int count) {
  std::vector<Entry> entries{file("/bbs/f.cfg")};
  for (int i = 0; i < count; ++i) {
    entries.push_back(link("/bbs/l" + std::to_string(i), i + 1 == count ? "f.cfg" : "l" + std::to_string(i + 1)));
  }
  return entries;
}

struct Row {
  const char* rule;
  std::vector<Entry> entries;
  std::string name;
  Kind problem = Kind::None;
  std::string reached = {};  // the entry as walked, when there is no problem
  WalkGoal goal = WalkGoal::Read;
  unsigned user = 0;
  std::error_code error = {};
};

const std::error_code kLoop = std::make_error_code(std::errc::too_many_symbolic_link_levels);

std::vector<Row> rows() {
  return {
      {"exact before caseless", {file("/bbs/glimvor.cfg"), file("/bbs/GLIMVOR.CFG")}, "GLIMVOR.CFG", Kind::None,
       "/bbs/GLIMVOR.CFG"},
      {"caseless when missing as written", {file("/bbs/glimvor.cfg")}, "GLIMVOR.CFG", Kind::None, "/bbs/glimvor.cfg"},
      {"two caseless twins are ambiguous", {file("/bbs/Glimvor.cfg"), file("/bbs/glimvor.cfg")}, "GLIMVOR.CFG",
       Kind::Ambiguous},
      {"a twin the rules refuse is no candidate",
       {link("/bbs/glimvor.cfg", "x", kStranger), file("/bbs/Glimvor.cfg")}, "GLIMVOR.CFG", Kind::None,
       "/bbs/Glimvor.cfg"},
      {"a link's target is a Linux path: case matters", {folder("/bbs/data"), file("/bbs/data/u.dat"), link("/bbs/l", "DATA")},
       "l/u.dat", Kind::Missing},
      {"\\ separates", {folder("/bbs/data"), file("/bbs/data/users.dat")}, "DATA\\USERS.DAT", Kind::None,
       "/bbs/data/users.dat"},
      {"a name holding \\ is tried as written first", {file("/bbs/a\\b"), folder("/bbs/a"), file("/bbs/a/b")}, "a\\b",
       Kind::None, "/bbs/a\\b"},
      {"a leading separator starts from the top", {folder("/etc"), file("/etc/f")}, "\\ETC\\F", Kind::None, "/etc/f"},
      {".. goes up", {folder("/bbs/data"), file("/bbs/x.cfg")}, "data/../x.cfg", Kind::None, "/bbs/data/../x.cfg"},
      {".. drops no writer", {folder("/bbs/open", 0777), file("/bbs/x.cfg", 0600)}, "open/../x.cfg", Kind::BeyondWriter},
      {"40 hops are followed", chain(40), "l0", Kind::None, "/bbs/f.cfg"},
      {"the 41st is not", chain(41), "l0", Kind::Failed, {}, WalkGoal::Read, 0, kLoop},
      {"a loop ends", {link("/bbs/a", "b"), link("/bbs/b", "a")}, "a", Kind::Failed, {}, WalkGoal::Read, 0, kLoop},
      {"root's link is followed", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg")}, "l", Kind::None, "/bbs/f.cfg",
       WalkGoal::Read, kUser},
      {"the running user's link is followed", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg", kUser)}, "l", Kind::None,
       "/bbs/f.cfg", WalkGoal::Read, kUser},
      {"another's link is not", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg", kStranger)}, "l", Kind::UntrustedLink},
      {"no link in a folder others may write, root's neither",
       {folder("/bbs/open", 0777), file("/bbs/f.cfg"), link("/bbs/open/l", "../f.cfg")}, "open/l",
       Kind::LinkInOpenFolder},
      {"a group that may write opens the folder",
       {folder("/bbs/grp", 0775, 0, kGroup), file("/bbs/f.cfg"), link("/bbs/grp/l", "../f.cfg")}, "grp/l",
       Kind::LinkInOpenFolder},
      {"writers are carried past their folder",
       {folder("/bbs/open", 0777), folder("/bbs/open/sub"), file("/bbs/open/sub/x.cfg", 0600)}, "open/sub/x.cfg",
       Kind::BeyondWriter},
      {"what they may read is read",
       {folder("/bbs/open", 0777), folder("/bbs/open/sub"), file("/bbs/open/sub/x.cfg", 0644)}, "open/sub/x.cfg",
       Kind::None, "/bbs/open/sub/x.cfg"},
      {"each folder passed must be searchable by them",
       {folder("/bbs/open", 0777), folder("/bbs/open/sub", 0700), file("/bbs/open/sub/x.cfg")}, "open/sub/x.cfg",
       Kind::BeyondWriter},
      {"writers are carried along a link",
       {folder("/pub", 0777), file("/pub/x.cfg", 0600), link("/bbs/l", "/pub/x.cfg")}, "l", Kind::BeyondWriter},
      {"a user writer reads by its account's group",
       {folder("/bbs/u", 0755, kStranger), file("/bbs/u/x.cfg", 0640, 0, 1, 60)}, "u/x.cfg", Kind::None,
       "/bbs/u/x.cfg"},
      {"and by no other group", {folder("/bbs/u", 0755, kStranger), file("/bbs/u/x.cfg", 0640, 0, 1, 61)}, "u/x.cfg",
       Kind::BeyondWriter},
      {"sticky: root's entry keeps the others out",
       {folder("/tmp", 01777), folder("/tmp/bbs", 0700), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg", Kind::None,
       "/tmp/bbs/x.cfg"},
      {"sticky: a stranger's entry lets them in",
       {folder("/tmp", 01777), folder("/tmp/bbs", 0755, kStranger), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg",
       Kind::BeyondWriter},
      {"not sticky: root's entry lets them in",
       {folder("/tmp", 0777), folder("/tmp/bbs", 0700), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg",
       Kind::BeyondWriter},
      {"a hard link of another's is not read", {file("/bbs/x.cfg", 0644, kStranger, 2)}, "x.cfg", Kind::SharedHardLink},
      {"one of root's is", {file("/bbs/x.cfg", 0644, 0, 2)}, "x.cfg", Kind::None, "/bbs/x.cfg"},
      {"hard links count only for reading", {file("/bbs/x.cfg", 0644, kStranger, 2)}, "x.cfg", Kind::None,
       "/bbs/x.cfg", WalkGoal::Replace},
      {"a file on the way is not a folder", {file("/bbs/f.cfg")}, "f.cfg/x", Kind::NotAFolder},
      {"a missing folder on the way", {}, "none/x", Kind::Missing},
      {"nothing under the last part is no problem of the walk", {}, "none", Kind::None, "/bbs/none"},
      {"a bulletin where its folder's writers may write", {folder("/bbs/open", 0777)}, "open/B.ANS", Kind::None,
       "/bbs/open/B.ANS", WalkGoal::Replace},
      {"not where a carried writer may not", {folder("/bbs/open", 0777), folder("/bbs/open/sub")}, "open/sub/B.ANS",
       Kind::BeyondWriter, {}, WalkGoal::Replace},
  };
}

TEST(Walk, TheRulesOfEachStep) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.rule);
    TinyTree tree = treeOf(row.entries, row.user);
    const Resolved<std::size_t> found = resolveDosName(tree, row.name, row.goal, {});
    EXPECT_EQ(found.problem.kind, row.problem);
    if (row.error) {
      EXPECT_EQ(found.problem.error, row.error);
    }
    if (row.problem != Kind::None) {
      EXPECT_FALSE(found.node.held());
      continue;
    }
    EXPECT_EQ(resolution::joined(found.folderPath, found.name), row.reached);
    ASSERT_TRUE(found.folder.held());
    EXPECT_EQ(found.node.held(), found.info.kind != NodeKind::Missing);
  }
}

TEST(Walk, ARunFolderIsAFolder) {
  TinyTree tree = treeOf({file("/bbs/f.cfg"), folder("/bbs/data")}, 0);
  EXPECT_EQ(resolveRunFolder(tree, "data").second.problem.kind, Kind::None);
  EXPECT_EQ(resolveRunFolder(tree, "none").second.problem.kind, Kind::Missing);
  const Problem file = resolveRunFolder(tree, "f.cfg").second.problem;
  EXPECT_EQ(file.kind, Kind::NotAFolder);
  EXPECT_EQ(file.error, std::make_error_code(std::errc::not_a_directory));
  EXPECT_FALSE(file.refused());
}

// What the walk did not reach is not there to be used: an empty handle would
// name node 0, the top.
TEST(WalkDeathTest, AnEntryNotReachedCannotBeUsed) {
  TinyTree tree = treeOf({}, 0);
  const Resolved<std::size_t> found = resolveDosName(tree, "none", WalkGoal::Read, {});
  ASSERT_FALSE(found.node.held());
  EXPECT_DEATH(static_cast<void>(static_cast<const std::size_t&>(found.node)), "");
}

}  // namespace
}  // namespace glimvor::platform
