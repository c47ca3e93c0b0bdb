// The walk's own rules, on both trees it goes through: the in-memory twin's
// and the real one's on a temporary directory (as root, which lays any owner).
// Each row lays out a few entries under "/bbs" (the directory names start from)
// and walks one name the DOS way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/walk.h"
#include "support/disk_tree.h"
#include "support/memory/file_system.h"
#include "support/temp_directory.h"

namespace glimvor::platform {
namespace {

using Kind = Problem::Kind;

// Ids are bare numbers because lchown takes any id, whether or not the machine has an account for
// it.
constexpr unsigned kUser = 1001;      // the running user, in the rows that are not root's
constexpr unsigned kStranger = 1002;
constexpr unsigned kGroup = 50;

// One description serves both worlds, so a row cannot mean one thing in memory and another on
// disk. The target matters for symbolic links alone.
struct Entry {
  std::string path;  // from the top; its directory laid out before it
  NodeInfo info;
  std::string target = {};
};

// With the defaults, root's and 0755, a directory gives nobody but root the right to write in it,
// so a row spells out only what opens it: 0777 for everyone, or 0775 with a group.
Entry directory(std::string path, unsigned mode = 0755, unsigned owner = 0, unsigned group = 0) {
  return {std::move(path), {NodeKind::Directory, owner, group, mode}};
}
// The link count comes before the group, so a row that needs a group has to state a count of 1
// first, as in file("/bbs/u/x.cfg", 0640, 0, 1, 60).
Entry file(std::string path, unsigned mode = 0644, unsigned owner = 0, std::uint64_t links = 1, unsigned group = 0) {
  return {std::move(path), {NodeKind::RegularFile, owner, group, mode, 0, 0, links}};
}
// The mode 0777 is filled in for form: the twin's addLink is given no mode, and on disk the chmod
// is skipped for links.
Entry link(std::string path, std::string target, unsigned owner = 0) {
  return {std::move(path), {NodeKind::SymbolicLink, owner, 0, 0777}, std::move(target)};
}

// `count` links, each to the next, the last to f.cfg.
std::vector<Entry> chain(int count) {
  std::vector<Entry> entries{file("/bbs/f.cfg")};
  for (int i = 0; i < count; ++i) {
    const std::string next = std::to_string(i + 1);
    // Following l0 takes exactly `count` hops: chain(2) gives l0 to l1 and l1 to f.cfg. With 41,
    // the last link is l40, which is the entry the row for the 41st hop expects the problem to
    // name. Each link but the last is laid before its target exists, which a symbolic link allows.
    entries.push_back(link("/bbs/l" + std::to_string(i), i + 1 == count ? "f.cfg" : "l" + next));
  }
  return entries;
}

enum class World { Twin, Disk };

// The entries of a row laid out in one world, and the tree that walks them.
class Laid {
 public:
  Laid(World world, const std::vector<Entry>& entries) {
    // "/bbs" goes first because the rows' entries stand under it and mkdir makes one level at a
    // time. It is root's and 0755, so it adds no writer of its own to a row.
    std::vector<Entry> all{directory("/bbs")};
    all.insert(all.end(), entries.begin(), entries.end());
    if (world == World::Twin) {
      // The stranger is given group 60 here, the group that the rows about a user writer put on
      // their files. kUser has no account in the twin.
      files_.accounts = {{0, {0}}, {kStranger, {60}}};
      files_.runningUser = 0;
      files_.setOwner("/", 0, 0);  // "/" as the real one is
      for (const Entry& entry : all) layInTwin(entry);
      files_.enterRunDirectory("/bbs");
      tree_ = files_.walkTree();
    } else {
      ::mkdir(top().c_str(), 0755);
      ::mkdir((directory_ / "links").c_str(), 0700);
      for (const Entry& entry : all) layOnDisk(entry);
      // O_PATH yields a descriptor that only marks a place in the file system, enough to start a
      // lookup from. Both are opened after the entries are laid, since "/bbs" does not exist
      // before that.
      top_ = UniqueFd(::open(top().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      start_ = UniqueFd(::open((top() + "/bbs").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      // The tree gets bare descriptors, which stay owned by this object. The name "/bbs" is passed
      // along so that one set of expected paths, without the temporary directory's, can serve both
      // worlds.
      tree_ = std::make_unique<testing::DiskTree>(top_.get(), start_.get(), "/bbs");
    }
  }

  // Judged for `user`, as a run by that user would be.
  void runAs(unsigned user) { files_.runningUser = user; }
  WalkTree& tree() { return *tree_; }

 private:
  // The walked tree is a subdirectory of the temporary one, which leaves room beside it for
  // "links", out of reach of the names a row walks.
  std::string top() const { return directory_ / "top"; }

  void layInTwin(const Entry& entry) {
    if (entry.info.kind == NodeKind::Directory) files_.addDirectory(entry.path, entry.info.permissions);
    if (entry.info.kind == NodeKind::RegularFile) files_.addFile(entry.path, "", entry.info.permissions);
    if (entry.info.kind == NodeKind::SymbolicLink) files_.addLink(entry.path, entry.target);
    files_.setOwner(entry.path, entry.info.owner, entry.info.group);
    // Counting starts at 1 because the file's own name is its first link: a count of 2 adds one
    // more name. The names come from a running number, so two files in a row never ask for the
    // same one.
    for (std::uint64_t n = 1; n < entry.info.links; ++n) {
      files_.addHardLink("/links/" + std::to_string(++hardLinks_), entry.path);
    }
  }

  // A failed ASSERT leaves only this function, which has to return void for it; the constructor
  // then goes on to the next entry, with the failure recorded.
  void layOnDisk(const Entry& entry) {
    const std::string path = top() + entry.path;
    // The results of mkdir and open are not looked at here: if nothing was made, the chmod below
    // fails and names the path.
    if (entry.info.kind == NodeKind::Directory) ::mkdir(path.c_str(), 0700);
    if (entry.info.kind == NodeKind::RegularFile) UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // Links must not reach the chmod: it follows them, so it would change the target's mode, or
    // fail where there is no target, as with the row's link to "x".
    if (entry.info.kind == NodeKind::SymbolicLink) {
      ASSERT_EQ(::symlink(entry.target.c_str(), path.c_str()), 0) << path;
    } else {
      // The mode is set apart from the making because the umask trims what mkdir and open are
      // given: under a umask of 022, a directory asked for as 0777 would come out as 0755 and no
      // longer be open to others.
      ASSERT_EQ(::chmod(path.c_str(), entry.info.permissions), 0) << path;
    }
    // lchown changes the link itself where chown would change its target, and the link's own owner
    // is what the rules on links judge.
    ASSERT_EQ(::lchown(path.c_str(), entry.info.owner, entry.info.group), 0) << path;
    for (std::uint64_t n = 1; n < entry.info.links; ++n) {
      // The further names stand on the same file system, as link() requires, but outside the
      // walked tree, so they never become candidates for a caseless match.
      const std::string other = directory_ / ("links/" + std::to_string(++hardLinks_));
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << path;
    }
  }

  // Order matters here: members are destroyed last to first, so the tree goes before the
  // descriptors it was given, and these before the temporary directory they lead into.
  MemoryFileSystem files_;
  testing::TempDirectory directory_;
  UniqueFd top_, start_;  // the disk tree's "/" and "/bbs"
  std::unique_ptr<WalkTree> tree_;
  int hardLinks_ = 0;
};

class Walk : public ::testing::TestWithParam<World> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so without root the twin's half still
    // tests every rule.
    if (GetParam() == World::Disk && ::geteuid() != 0) GTEST_SKIP() << "laying other owners needs root";
  }
};

// The defaults describe the plainest case: a walk for reading, by root, that meets no problem.
struct Row {
  const char* rule;
  std::vector<Entry> entries;
  std::string name;
  Kind problem = Kind::None;
  // Left empty beside a problem, the path is not compared, only required to be there. Beside
  // Kind::None it is always compared, so such a row has to give it.
  std::string reached = {};  // the entry as walked: the one reached, or the one a problem is about
  WalkGoal goal = WalkGoal::Read;
  unsigned user = 0;
  // A default error_code converts to false, so the error is compared only in rows that state one.
  std::error_code error = {};
};

// Kind::Failed alone would also match an unrelated failure, so the rows on long chains and loops
// ask for this error as well.
const std::error_code kLoop = std::make_error_code(std::errc::too_many_symbolic_link_levels);

// In a sticky directory a writer may move only what he owns, unless he owns the directory itself.
// So under /tmp at 01777 root's bbs keeps the others out, while a bbs of kStranger's lets its
// owner swap it and the 0600 file below is denied. Under a plain 0777, root's bbs can be swapped
// too.
std::vector<Row> rows() {
  // The group 60 rows work through the permission classes. At 0640 a stranger outside the group
  // falls under the others' 0 and may not read. At 0604 a stranger inside it falls under the
  // group's 0, and the others' 4 does not help. Only 0644 grants reading either way, so only that
  // file is read.
  return {
      {"exact before caseless", {file("/bbs/glimvor.cfg"), file("/bbs/GLIMVOR.CFG")}, "GLIMVOR.CFG", Kind::None,
       "/bbs/GLIMVOR.CFG"},
      {"caseless when missing as written", {file("/bbs/glimvor.cfg")}, "GLIMVOR.CFG", Kind::None, "/bbs/glimvor.cfg"},
      {"two caseless twins are ambiguous", {file("/bbs/Glimvor.cfg"), file("/bbs/glimvor.cfg")}, "GLIMVOR.CFG",
       Kind::Ambiguous},
      {"a twin the rules refuse is no candidate",
       {link("/bbs/glimvor.cfg", "x", kStranger), file("/bbs/Glimvor.cfg")}, "GLIMVOR.CFG", Kind::None,
       "/bbs/Glimvor.cfg"},
      {"a link's target is a Linux path: case matters", {directory("/bbs/data"), file("/bbs/data/u.dat"), link("/bbs/l", "DATA")},
       "l/u.dat", Kind::Missing},
      {"\\ separates", {directory("/bbs/data"), file("/bbs/data/users.dat")}, "DATA\\USERS.DAT", Kind::None,
       "/bbs/data/users.dat"},
      {"a name holding \\ is tried as written first", {file("/bbs/a\\b"), directory("/bbs/a"), file("/bbs/a/b")}, "a\\b",
       Kind::None, "/bbs/a\\b"},
      {"a leading separator starts from the top", {directory("/etc"), file("/etc/f")}, "\\ETC\\F", Kind::None, "/etc/f"},
      {".. goes up", {directory("/bbs/data"), file("/bbs/x.cfg")}, "data/../x.cfg", Kind::None, "/bbs/data/../x.cfg"},
      {".. adds no writer: those of open/ cannot change where it leads",
       {directory("/bbs/open", 0777), file("/bbs/x.cfg", 0600)}, "open/../x.cfg", Kind::None, "/bbs/open/../x.cfg"},
      {"what a walk carried is never dropped on the way up",
       {directory("/bbs/open", 0777), directory("/bbs/open/sub"), file("/bbs/x.cfg", 0600)}, "open/sub/../../x.cfg",
       Kind::DeniedToWriter},
      {"out of a sticky directory only root may write, by ..: as from the top",
       {directory("/bbs/s", 01777), directory("/bbs/s/in", 01755), directory("/bbs/s/sec"), directory("/bbs/s/sec/data"),
        file("/bbs/s/sec/data/u.dat", 0600)},
       "s/in/../sec/data/u.dat", Kind::None, "/bbs/s/in/../sec/data/u.dat"},
      {"the same from the top", {directory("/bbs/s", 01777), directory("/bbs/s/sec"), directory("/bbs/s/sec/data"),
        file("/bbs/s/sec/data/u.dat", 0600)}, "/bbs/s/sec/data/u.dat", Kind::None, "/bbs/s/sec/data/u.dat"},
      {"40 hops are followed", chain(40), "l0", Kind::None, "/bbs/f.cfg"},
      {"the 41st is not", chain(41), "l0", Kind::Failed, "/bbs/l40", WalkGoal::Read, 0, kLoop},
      {"a loop ends", {link("/bbs/a", "b"), link("/bbs/b", "a")}, "a", Kind::Failed, {}, WalkGoal::Read, 0, kLoop},
      {"root's link is followed", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg")}, "l", Kind::None, "/bbs/f.cfg",
       WalkGoal::Read, kUser},
      {"the running user's link is followed", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg", kUser)}, "l", Kind::None,
       "/bbs/f.cfg", WalkGoal::Read, kUser},
      {"another's link is not", {file("/bbs/f.cfg"), link("/bbs/l", "f.cfg", kStranger)}, "l", Kind::UntrustedLink,
       "/bbs/l"},
      {"no link in a directory others may write, root's neither",
       {directory("/bbs/open", 0777), file("/bbs/f.cfg"), link("/bbs/open/l", "../f.cfg")}, "open/l",
       Kind::LinkInOpenDirectory},
      {"a group that may write opens the directory",
       {directory("/bbs/grp", 0775, 0, kGroup), file("/bbs/f.cfg"), link("/bbs/grp/l", "../f.cfg")}, "grp/l",
       Kind::LinkInOpenDirectory},
      {"writers are carried past their directory",
       {directory("/bbs/open", 0777), directory("/bbs/open/sub"), file("/bbs/open/sub/x.cfg", 0600)}, "open/sub/x.cfg",
       Kind::DeniedToWriter},
      {"what they may read is read",
       {directory("/bbs/open", 0777), directory("/bbs/open/sub"), file("/bbs/open/sub/x.cfg", 0644)}, "open/sub/x.cfg",
       Kind::None, "/bbs/open/sub/x.cfg"},
      {"each directory passed must be searchable by them",
       {directory("/bbs/open", 0777), directory("/bbs/open/sub", 0700), file("/bbs/open/sub/x.cfg")}, "open/sub/x.cfg",
       Kind::DeniedToWriter},
      {"writers are carried along a link",
       {directory("/pub", 0777), file("/pub/x.cfg", 0600), link("/bbs/l", "/pub/x.cfg")}, "l", Kind::DeniedToWriter},
      {"a user writer is judged for every set of groups: not by a group it may not hold",
       {directory("/bbs/u", 0755, kStranger), file("/bbs/u/x.cfg", 0640, 0, 1, 60)}, "u/x.cfg", Kind::DeniedToWriter},
      {"nor by the others' bits where it may hold a group they deny",
       {directory("/bbs/u", 0755, kStranger), file("/bbs/u/x.cfg", 0604, 0, 1, 60)}, "u/x.cfg", Kind::DeniedToWriter},
      {"what every class it may be in grants is read",
       {directory("/bbs/u", 0755, kStranger), file("/bbs/u/x.cfg", 0644, 0, 1, 60)}, "u/x.cfg", Kind::None,
       "/bbs/u/x.cfg"},
      {"a group writer's members: all of them, root's group too",
       {directory("/bbs/g", 0775, 0, 0), file("/bbs/g/x.cfg", 0604, 0, 1, 0)}, "g/x.cfg", Kind::DeniedToWriter},
      {"sticky: root's entry keeps the others out",
       {directory("/tmp", 01777), directory("/tmp/bbs", 0700), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg", Kind::None,
       "/tmp/bbs/x.cfg"},
      {"sticky: a stranger's entry lets them in",
       {directory("/tmp", 01777), directory("/tmp/bbs", 0755, kStranger), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg",
       Kind::DeniedToWriter},
      {"sticky: a directory its group may move (write alone) but could not have moved in, the sticky directory only root's",
       {directory("/s", 01755), directory("/s/data", 0725, 0, kGroup), file("/s/data/x.cfg", 0600)}, "/s/data/x.cfg",
       Kind::None, "/s/data/x.cfg"},
      {"sticky: one its group writers could have moved in, the sticky directory the group's too",
       {directory("/s", 01775, 0, kGroup), directory("/s/data", 0725, 0, kGroup), file("/s/data/x.cfg", 0600)},
       "/s/data/x.cfg", Kind::DeniedToWriter},
      {"sticky: one anyone may write, moved in by the sticky directory's writers",
       {directory("/tmp", 01777), directory("/tmp/bbs", 0752), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg",
       Kind::DeniedToWriter},
      {"sticky: the sticky directory's owner could have moved it in",
       {directory("/s", 01700, kStranger), directory("/s/data", 0755), file("/s/data/x.cfg", 0600)}, "/s/data/x.cfg",
       Kind::DeniedToWriter},
      {"not sticky: root's entry lets them in",
       {directory("/tmp", 0777), directory("/tmp/bbs", 0700), file("/tmp/bbs/x.cfg", 0600)}, "/tmp/bbs/x.cfg",
       Kind::DeniedToWriter},
      {"a hard link of another's is not read", {file("/bbs/x.cfg", 0644, kStranger, 2)}, "x.cfg", Kind::SharedHardLink},
      {"one of root's is", {file("/bbs/x.cfg", 0644, 0, 2)}, "x.cfg", Kind::None, "/bbs/x.cfg"},
      {"hard links count only for reading", {file("/bbs/x.cfg", 0644, kStranger, 2)}, "x.cfg", Kind::None,
       "/bbs/x.cfg", WalkGoal::Replace},
      {"a file on the way is not a directory", {file("/bbs/f.cfg")}, "f.cfg/x", Kind::NotADirectory, "/bbs/f.cfg"},
      {"a missing directory on the way", {}, "none/x", Kind::Missing, "/bbs/none"},
      {"nothing under the last part is no problem of the walk", {}, "none", Kind::None, "/bbs/none"},
      {"a bulletin where its directory's writers may write", {directory("/bbs/open", 0777)}, "open/B.ANS", Kind::None,
       "/bbs/open/B.ANS", WalkGoal::Replace},
      {"not where a carried writer may not", {directory("/bbs/open", 0777), directory("/bbs/open/sub")}, "open/sub/B.ANS",
       Kind::DeniedToWriter, "/bbs/open/sub", WalkGoal::Replace},
  };
}

TEST_P(Walk, TheRulesOfEachStep) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.rule);
    // Each row gets a world of its own: a glimvor.cfg left over from one row would be a second
    // caseless candidate in the next.
    Laid laid(GetParam(), row.entries);
    // This sets the twin's running user only. On disk the process stays root, and the walk learns
    // of the user through the last argument of resolveDosName.
    laid.runAs(row.user);
    const Resolved found = resolveDosName(laid.tree(), row.name, row.goal, {}, row.user);
    EXPECT_EQ(found.problem.kind, row.problem);
    if (row.error) {
      EXPECT_EQ(found.problem.error, row.error);
    }
    if (row.problem != Kind::None) {
      // A problem must leave no node behind, so that a caller who misses the problem has nothing
      // to open.
      EXPECT_EQ(found.node, kNoNode);
      EXPECT_NE(found.problem.where, "") << "every problem names the entry it is about";
      if (!row.reached.empty()) {
        EXPECT_EQ(found.problem.where, row.reached);
      }
      continue;
    }
    // The path is compared as walked, not tidied: data/../x.cfg ends at "/bbs/data/../x.cfg". A
    // link followed is replaced by its target, so "l" ends at "/bbs/f.cfg".
    EXPECT_EQ(joined(found.directoryPath, found.name), row.reached);
    // The directory is there even when the last part is missing, since a file to be created needs
    // a place to go. ASSERT ends the whole test here, later rows included.
    ASSERT_NE(found.directory, kNoNode);
    // Node and kind must agree: for "none" there is no node and the kind is Missing, and for an
    // entry that exists neither holds.
    EXPECT_EQ(found.node != kNoNode, found.info.kind != NodeKind::Missing);
  }
}

// Unlike the last part of a file's name, a run directory has to exist: "none" is Missing here,
// while the row for "none" above ends with no problem.
TEST_P(Walk, ARunDirectoryIsADirectory) {
  Laid laid(GetParam(), {file("/bbs/f.cfg"), directory("/bbs/data")});
  EXPECT_EQ(resolveRunDirectory(laid.tree(), "data", 0).second.problem.kind, Kind::None);
  EXPECT_EQ(resolveRunDirectory(laid.tree(), "none", 0).second.problem.kind, Kind::Missing);
  // From here on, `file` is this problem and hides the helper of the same name.
  const Problem file = resolveRunDirectory(laid.tree(), "f.cfg", 0).second.problem;
  EXPECT_EQ(file.kind, Kind::NotADirectory);
  EXPECT_EQ(file.error, std::make_error_code(std::errc::not_a_directory));
  EXPECT_FALSE(file.refused());
}

// The names returned below take the place of the index in the tests' names, so a failure reads
// TheRulesOfEachStep/Disk rather than /1. They have to be unique, and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothTrees, Walk, ::testing::Values(World::Twin, World::Disk),
                         [](const ::testing::TestParamInfo<World>& info) {
                           return info.param == World::Twin ? "Twin" : "Disk";
                         });

}  // namespace
}  // namespace glimvor::platform
