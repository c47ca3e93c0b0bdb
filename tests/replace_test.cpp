/*
 * Runs the bulletin replacement against a real folder and checks that a failure on one bulletin
 * never costs the other one or the old contents. Two tests inject an error through a file system
 * that wraps the real one, and the last takes write permission from the folder itself. Each run is
 * judged by its exit status, the exact error lines, the bytes of both bulletins and, in two tests,
 * the full list of names in the folder, which would also show a leftover temporary.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bulletin/replace.h"
#include "support/disk_files.h"
#include "support/example_bbs.h"
#include "support/faulty_file_system.h"
#include "support/memory/recording_console.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::ExampleBbsFolder;
using testing::expectedBulletin;
using testing::readFile;
using testing::writeFile;

const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);

// The state of one bulletin before a run: absent, or these bytes.
struct OldBulletin {
  bool present;
  std::string bytes;
};

// Removing first makes an absent bulletin really absent, since an earlier round may have left a
// new one under that name.
void lay(const std::string& name, const OldBulletin& old) {
  fs::remove(name);
  if (old.present) writeFile(name, old.bytes);
}

void expectUnchanged(const std::string& name, const OldBulletin& old) {
  if (old.present) {
    EXPECT_EQ(readFile(name), old.bytes) << name;
  } else {
    EXPECT_FALSE(fs::exists(name)) << name;
  }
}

TEST_F(ExampleBbsFolder, AFailingFileOperationLosesNothing) {
  const std::string newAns = expectedBulletin("example-1995.ans");
  const std::string newAsc = expectedBulletin("example-1995.asc");
  const std::vector<std::pair<OldBulletin, OldBulletin>> befores = {
      {{false, ""}, {false, ""}},
      {{true, std::string(5000, 'A')}, {true, "old plain bulletin\r\n"}},
  };
  for (const auto& [oldAns, oldAsc] : befores) {
    SCOPED_TRACE(oldAns.present ? "old bulletins present" : "no old bulletins");
    int failAt = 1;
    // Each round fails one operation later than the last, and the loop ends with the first run
    // that finishes before reaching operation failAt.
    for (;; ++failAt) {
      SCOPED_TRACE("failing operation " + std::to_string(failAt));
      // Both bulletins are reset every round, because a failed round still replaces the other one.
      lay(kAns, oldAns);
      lay(kAsc, oldAsc);
      testing::FaultyFileSystem files(posix_, failAt);
      platform::RecordingConsole console;
      const int status = runWith(files, console);
      if (!files.injected()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(console.errors.empty());
        break;
      }
      EXPECT_EQ(status, 1);
      // The failed name picks which bulletin must be old and which new. With failAt 1 the ANSI one
      // fails, so it keeps its old state while the plain one must hold the new text.
      const bool ansFailed = files.failedName() == kAns;
      const std::string& failedName = files.failedName();
      ASSERT_EQ(console.errors.size(), 1u);
      EXPECT_EQ(console.errors[0], "glimvor: cannot write " + failedName + ": Input/output error");
      expectUnchanged(failedName, ansFailed ? oldAns : oldAsc);
      EXPECT_EQ(readFile(ansFailed ? kAsc : kAns), ansFailed ? newAsc : newAns);
      std::set<std::string> names = {"GLIMVOR.CFG", "data", ansFailed ? kAsc : kAns};
      // A failed bulletin that did not exist before must not appear afterwards, not even empty or
      // partly written.
      if ((ansFailed ? oldAns : oldAsc).present) names.insert(failedName);
      EXPECT_EQ(folderNames(), names);
    }
    // Six operations can fail, so the seventh round is the first without an injected error; a
    // different count means the sequence of operations has changed.
    EXPECT_EQ(failAt, 7);  // create, write and commit of each bulletin, then none
  }
}

TEST_F(ExampleBbsFolder, AFolderThatRefusesNewFilesFailsThatBulletinWithOrWithoutAnOldOne) {
  // As root nothing refuses us, so the refusal comes through the platform.
  const std::error_code refused = std::make_error_code(std::errc::permission_denied);
  {
    // No bulletin yet: the BBS would show none, which the sysop must hear of.
    testing::FaultyFileSystem files(posix_, 1, refused);
    platform::RecordingConsole console;
    EXPECT_EQ(runWith(files, console), 1);
    EXPECT_EQ(console.errors, std::vector<std::string>{"glimvor: cannot write GLIMVORS.ANS: Permission denied"});
    EXPECT_FALSE(fs::exists(kAns));
    EXPECT_EQ(readFile(kAsc), expectedBulletin("example-1995.asc"));
  }
  writeFile(kAns, "old");
  testing::FaultyFileSystem files(posix_, 1, refused);
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(files, console), 1);
  ASSERT_EQ(console.errors.size(), 1u);
  EXPECT_EQ(console.errors[0], "glimvor: cannot write GLIMVORS.ANS: Permission denied");
  EXPECT_EQ(readFile(kAns), "old");
}

TEST_F(ExampleBbsFolder, AFolderWithoutWritePermissionTakesNoNewBulletin) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every folder";
  ::chmod(".", 0555);
  platform::RecordingConsole console;
  // The status is only stored here, so the folder is writable again before any check runs.
  const int status = runWith(posix_, console);
  ::chmod(".", 0755);
  EXPECT_EQ(status, 1);
  // Two lines in this order show that failing on the first bulletin does not stop the attempt at
  // the second.
  EXPECT_EQ(console.errors, (std::vector<std::string>{"glimvor: cannot write GLIMVORS.ANS: Permission denied",
                                                      "glimvor: cannot write GLIMVORS.ASC: Permission denied"}));
  EXPECT_EQ(folderNames(), (std::set<std::string>{"GLIMVOR.CFG", "data"}));
}

}  // namespace
}  // namespace glimvor
