// The replacement of a file on the real file system: the attributes the new
// file takes over, and the leftovers of killed runs that the next one removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_directory.h"

namespace glimvor::platform {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

constexpr uid_t kNobody = 65534;
constexpr gid_t kStrangeGroup = 4343;
const std::vector<Temporary> kBothKinds = {Temporary::UnnamedWherePossible, Temporary::Named};

std::string kindName(Temporary kind) { return kind == Temporary::Named ? "named temporary" : "unnamed temporary"; }

// The access ACL of `path` as the kernel stores it; empty when it has none.
std::string aclOf(const std::string& path) {
  std::string acl(65536, '\0');
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  if (size < 0) return errno == ENODATA ? "" : "<error>";
  acl.resize(static_cast<std::size_t>(size));
  return acl;
}

bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A directory to replace files in, open as the platform holds it.
class AtomicFileOnDisk : public ::testing::Test {
 protected:
  // What the platform takes over from the file `name` (none when it is missing).
  Inheritance inheritanceOf(const std::string& name, bool openDirectory = false) const {
    Inheritance from;
    from.openDirectory = openDirectory;
    struct stat st {};
    if (::lstat((dir_ / name).c_str(), &st) != 0) return from;
    from.fromOldFile = true;
    from.permissions = st.st_mode & 07777;
    from.owner = st.st_uid;
    from.group = st.st_gid;
    from.device = st.st_dev;
    from.inode = st.st_ino;
    return from;
  }

  // Replaces `name` with `bytes`, inheriting from the old file as it stands.
  std::error_code replace(const std::string& name, Temporary kind, bool openDirectory = false) {
    const ProblemOr<Replacement> created = createAtomicFile(directory_, name, name, inheritanceOf(name, openDirectory), kind);
    if (created.problem) return created.problem.error;
    if (const Problem problem = created.value->write("new bytes")) return problem.error;
    return created.value->commit().error;
  }

  struct stat statOf(const std::string& name) const {
    struct stat st {};
    ::lstat((dir_ / name).c_str(), &st);
    return st;
  }

  TempDirectory dir_;
  UniqueFd directory_{::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

TEST_F(AtomicFileOnDisk, TheNewFileGetsTheOldModeWithoutSpecialBitsOrANewFilesMode) {
  struct Case {
    const char* what;
    int oldMode;  // -1: no old file
    mode_t umask;
    bool openDirectory;
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {"old 0600", 0600, 022, false, 0600},
      {"old 0640", 0640, 022, false, 0640},
      {"old 0640, umask 077", 0640, 077, false, 0640},
      {"old 0755 setuid", 04755, 022, false, 0755},
      {"old 0775 setgid and sticky", 03775, 000, false, 0775},
      {"no old file, umask 022", -1, 022, false, 0644},
      {"no old file, umask 000", -1, 000, false, 0666},
      {"old 0666 in an open directory", 0666, 000, true, 0644},
      {"no old file in an open directory, umask 000", -1, 000, true, 0644},
  };
  for (const Temporary kind : kBothKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kindName(kind) + ", " + c.what);
      fs::remove(dir_ / "T");
      if (c.oldMode >= 0) {
        writeFile(dir_ / "T", "old");
        ::chmod((dir_ / "T").c_str(), static_cast<mode_t>(c.oldMode));
      }
      const mode_t previous = ::umask(c.umask);
      const std::error_code error = replace("T", kind, c.openDirectory);
      ::umask(previous);
      ASSERT_FALSE(error) << error.message();
      EXPECT_EQ(statOf("T").st_mode & 07777, c.expected);
      EXPECT_EQ(readFile(dir_ / "T"), "new bytes");
      EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"T"});
    }
  }
}

TEST_F(AtomicFileOnDisk, AsRootGivesTheOldOwnerAndGroupButNotInAnOpenDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  for (const bool openDirectory : {false, true}) {
    SCOPED_TRACE(openDirectory ? "open directory" : "directory without writers");
    writeFile(dir_ / "T", "old");
    ::chown((dir_ / "T").c_str(), kNobody, kStrangeGroup);
    ::chmod((dir_ / "T").c_str(), 0674);
    ASSERT_FALSE(replace("T", Temporary::UnnamedWherePossible, openDirectory));
    const struct stat st = statOf("T");
    // In the open directory the file is root's, and the old group's rights
    // (rwx) are not for root's group: those are the old others' (r), less any write.
    EXPECT_EQ(st.st_uid, openDirectory ? 0u : kNobody);
    EXPECT_EQ(st.st_gid, openDirectory ? ::getegid() : kStrangeGroup);
    EXPECT_EQ(st.st_mode & 07777, openDirectory ? 0644u : 0674u);
  }
}

// Skips unless setfacl is there and the temporary directory's file system keeps ACLs.
#define REQUIRE_ACLS()                                                                              \
  do {                                                                                              \
    if (!testing::haveTool("setfacl")) GTEST_SKIP() << "setfacl is missing";                       \
    writeFile(dir_ / "probe", "");                                                                  \
    if (!run("setfacl -m u:65534:r " + dir_ / "probe")) GTEST_SKIP() << "the file system keeps no ACLs"; \
    fs::remove(dir_ / "probe");                                                                     \
  } while (false)

TEST_F(AtomicFileOnDisk, TheOldAccessAclIsCopiedExactlyAndADefaultAclAddsNothing) {
  REQUIRE_ACLS();
  ASSERT_TRUE(run("setfacl -d -m u:65534:rwx,g:65534:rwx " + dir_.path().string()));
  for (const Temporary kind : kBothKinds) {
    SCOPED_TRACE(kindName(kind));
    {
      SCOPED_TRACE("old file with an ACL of its own");
      fs::remove(dir_ / "T");
      writeFile(dir_ / "T", "old");
      ASSERT_TRUE(run("setfacl -b -m u::rw,g::-,o::-,u:65534:r,g:" + std::to_string(kStrangeGroup) + ":rw " + dir_ / "T"));
      const std::string before = aclOf(dir_ / "T");
      const mode_t mode = statOf("T").st_mode & 07777;
      ASSERT_FALSE(replace("T", kind));
      EXPECT_EQ(aclOf(dir_ / "T"), before);
      EXPECT_EQ(statOf("T").st_mode & 07777, mode);
    }
    {
      SCOPED_TRACE("old file without an ACL");
      fs::remove(dir_ / "T");
      writeFile(dir_ / "T", "old");
      ASSERT_TRUE(run("setfacl -b " + dir_ / "T"));
      ::chmod((dir_ / "T").c_str(), 0640);
      ASSERT_FALSE(replace("T", kind));
      EXPECT_EQ(aclOf(dir_ / "T"), "");
      EXPECT_EQ(statOf("T").st_mode & 07777, 0640u);
    }
    {
      SCOPED_TRACE("no old file: what any new file gets from the default ACL");
      fs::remove(dir_ / "T");
      writeFile(dir_ / "reference", "");
      ASSERT_FALSE(replace("T", kind));
      EXPECT_EQ(aclOf(dir_ / "T"), aclOf(dir_ / "reference"));
      EXPECT_EQ(statOf("T").st_mode & 07777, statOf("reference").st_mode & 07777);
      fs::remove(dir_ / "reference");
    }
  }
}

// A temporary as a run leaves it when killed: created, locked, half written,
// and its process gone (which releases the lock).
void leaveAsADeadRun(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    _exit(fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(fd, "half", 4) == 4 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
}

TEST_F(AtomicFileOnDisk, LeftoversOfDeadRunsGoAndEverythingElseStays) {
  for (const Temporary kind : kBothKinds) {
    SCOPED_TRACE(kindName(kind));
    for (const char* name : {"T.tmp-abcdefgh", "T.tmp-0123zz99"}) leaveAsADeadRun(dir_ / name);
    writeFile(dir_ / "T.tmp-unlocked", "never locked");
    const std::set<std::string> others = {"T.tmp-ABCDEFGH", "T.tmp-abcdefg", "T.tmp-abcdefghi", "U.tmp-abcdefgh",
                                          "T.tmp-dir00000", "T.tmp-link0000", "T.tmp-fifo0000", "T.tmp-heldlock"};
    for (const char* name : {"T.tmp-ABCDEFGH", "T.tmp-abcdefg", "T.tmp-abcdefghi", "U.tmp-abcdefgh", "T.tmp-heldlock"}) {
      writeFile(dir_ / name, "not ours");
    }
    fs::create_directory(dir_ / "T.tmp-dir00000");
    fs::create_symlink(dir_ / "U.tmp-abcdefgh", dir_ / "T.tmp-link0000");
    ::mkfifo((dir_ / "T.tmp-fifo0000").c_str(), 0600);
    // A live run's temporary: locked by this process through a descriptor of its own.
    const UniqueFd held(::open((dir_ / "T.tmp-heldlock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    ASSERT_FALSE(replace("T", kind));
    std::set<std::string> expected = others;
    expected.insert("T");
    EXPECT_EQ(namesIn(dir_.path()), expected);
    EXPECT_EQ(readFile(dir_ / "T.tmp-heldlock"), "not ours");
    for (const auto& name : others) fs::remove_all(dir_ / name);
    fs::remove(dir_ / "T");
  }
}

TEST_F(AtomicFileOnDisk, InAnOpenDirectoryOnlyTheRunningUsersLeftoversGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another user";
  for (const bool openDirectory : {true, false}) {
    SCOPED_TRACE(openDirectory ? "open directory" : "directory without writers");
    leaveAsADeadRun(dir_ / "T.tmp-mine0000");
    leaveAsADeadRun(dir_ / "T.tmp-nobodys0");
    ::chown((dir_ / "T.tmp-nobodys0").c_str(), kNobody, kNobody);
    ASSERT_FALSE(replace("T", Temporary::UnnamedWherePossible, openDirectory));
    EXPECT_EQ(namesIn(dir_.path()), openDirectory ? (std::set<std::string>{"T", "T.tmp-nobodys0"}) : std::set<std::string>{"T"});
    fs::remove(dir_ / "T.tmp-nobodys0");
  }
}

// A replacement in the making keeps its temporary, named or not, while
// another replaces the same file; having taken its attributes from what the
// other one replaced, it then does not complete, and leaves nothing behind.
TEST_F(AtomicFileOnDisk, ALiveReplacementKeepsItsTemporaryWhileAnotherCompletesAndThenStandsBack) {
  for (const Temporary kind : kBothKinds) {
    SCOPED_TRACE(kindName(kind));
    {
      const ProblemOr<Replacement> first = createAtomicFile(directory_, "T", "T", inheritanceOf("T"), kind);
      ASSERT_FALSE(first.problem);
      ASSERT_FALSE(first.value->write("first"));
      const std::set<std::string> during = namesIn(dir_.path());
      ASSERT_FALSE(replace("T", kind));
      EXPECT_EQ(namesIn(dir_.path()), [&] {
        std::set<std::string> names = during;
        names.insert("T");
        return names;
      }());
      const Problem late = first.value->commit();
      EXPECT_EQ(late.kind, Problem::Kind::Swapped);
      EXPECT_EQ(late.where, "T");
      EXPECT_EQ(readFile(dir_ / "T"), "new bytes");
    }
    EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"T"});
  }
}

// The old file replaced between the lookup and the copy of its attributes: no
// replacement is made from what the lookup saw.
TEST_F(AtomicFileOnDisk, AnOldFileReplacedSinceTheLookIsToldAsSwapped) {
  for (const Temporary kind : kBothKinds) {
    SCOPED_TRACE(kindName(kind));
    writeFile(dir_ / "T", "old");
    const Inheritance looked = inheritanceOf("T");
    writeFile(dir_ / "other", "another run's");
    ASSERT_EQ(::rename((dir_ / "other").c_str(), (dir_ / "T").c_str()), 0);
    const ProblemOr<Replacement> created = createAtomicFile(directory_, "T", "T", looked, kind);
    EXPECT_EQ(created.value, nullptr);
    EXPECT_EQ(created.problem.kind, Problem::Kind::Swapped);
    EXPECT_EQ(created.problem.where, "T");
    EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"T"});
  }
}

}  // namespace
}  // namespace glimvor::platform
