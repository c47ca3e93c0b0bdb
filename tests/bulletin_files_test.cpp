/*
 * Runs the whole program with a clock fixed at 1995 and compares both bulletins with files kept
 * under tests/data. One test runs it on files held in memory, and another composes a pair directly
 * and plays its ANSI lines on a model screen. The BulletinFolder tests run it in a real temporary
 * folder, through the POSIX file system or a wrapper that makes one chosen operation fail. That
 * fixture moves the process's current directory, which all its relative names depend on, so its
 * tests cannot share a process with others running at the same time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "platform/memory_platform.h"
#include "platform/memory_process.h"
#include "platform/posix_platform.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/screen_model.h"
#include "support/disk_files.h"
#include "support/temp_dir.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using bulletin::kAnsiBulletinName;
using bulletin::kPlainBulletinName;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kAns(kAnsiBulletinName);
const std::string kAsc(kPlainBulletinName);

// The worked example: «Example BBS» and 134 users (3, 12, 40, 25, 18, 22, 9,
// 4, 1, 0) in 1995. tests/data holds both bulletins typed in by hand, in code
// page 437 with CR LF line ends.
constexpr std::array<int, census::kAgeGroupCount> kExampleCounts = {3, 12, 40, 25, 18, 22, 9, 4, 1, 0};
const std::string kSettingsFile = "Example BBS\r\nThe Sysop\r\nDATA\\\r\n";

// The birth dates are laid out for 1995, so a run gives the example's counts only with the clock
// fixed at that same year.
std::string exampleUserFile() { return testing::makeUserFile(testing::spreadBirthDates(kExampleCounts, 1995)); }
// The path starts from the source folder because BulletinFolder changes the current directory;
// GLIMVOR_SOURCE_DIR must therefore be absolute.
std::string expected(const char* name) { return readFile(std::string(GLIMVOR_SOURCE_DIR) + "/tests/data/" + name); }

// Splits at CR LF only, so a lone CR or LF stays inside its line and shows up in a comparison. A
// closing CR LF adds no empty line, and a tail without one is marked: "a\r\n\r\nb" gives "a", ""
// and "b<no line end>".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

// Compares line by line first, so that a difference is told with its line number, then as a whole.
// A different number of lines ends this function at once, but not the test that called it.
void expectSameLines(const std::string& got, const std::string& want) {
  const std::vector<std::string> gotLines = linesOf(got);
  const std::vector<std::string> wantLines = linesOf(want);
  ASSERT_EQ(gotLines.size(), wantLines.size());
  for (std::size_t i = 0; i < wantLines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(gotLines[i], wantLines[i]);
  }
  EXPECT_EQ(got, want);
}

TEST(Bulletins, TheWorkedExampleByteForByte) {
  platform::MemoryFileSystem files;
  files.addFile("GLIMVOR.CFG", kSettingsFile);
  files.addFile("data/USERFILE.DAT", exampleUserFile());
  platform::RecordingConsole console;
  const platform::FixedClock clock(1995);
  platform::MemoryProcess process;
  EXPECT_EQ(run::runGlimvor({console, files, clock, process}), 0);
  EXPECT_TRUE(console.errors.empty());

  // A bulletin that was not written becomes the text <missing>, so the checks fail with a readable
  // difference instead of reading an empty optional.
  const std::string plain = files.contents(kAsc).value_or("<missing>");
  EXPECT_EQ(plain.size(), 964u);
  expectSameLines(plain, expected("example-1995.asc"));
  expectSameLines(files.contents(kAns).value_or("<missing>"), expected("example-1995.ans"));
}

TEST(Bulletins, EveryAnsiLineShowsItsPlainLine) {
  // The total of 7 agrees with the seven groups of one user each. Byte 0x82 is an accented letter
  // in code page 437, so the name also tests a character outside ASCII.
  const bulletin::BulletinPair pair =
      bulletin::composeBulletins({"Caf\x82 BBS", "", ""}, census::AgeCensus{7, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}});
  const std::vector<std::string> ansi = linesOf(pair.ansi());
  const std::vector<std::string> plain = linesOf(pair.plain());
  ASSERT_EQ(ansi.size(), bulletin::kBulletinLineCount);
  ASSERT_EQ(plain.size(), bulletin::kBulletinLineCount);
  for (std::size_t i = 0; i + 1 < ansi.size(); ++i) {  // the signature differs on purpose
    SCOPED_TRACE("line " + std::to_string(i + 1));
    // A new screen for each line keeps colours and cursor position from carrying over, so every
    // line has to draw its text by itself.
    testing::ScreenModel screen;
    screen.play(ansi[i]);
    EXPECT_EQ(screen.row(1), plain[i]);
  }
  EXPECT_EQ(plain.back(), " ");
  // The signature starts by moving the cursor ten columns right and choosing black as the text
  // colour, which does not show on a black screen; the plain bulletin has a single space there.
  EXPECT_EQ(ansi.back().rfind("\x1b[10C\x1b[0;30m", 0), 0u);
  EXPECT_NE(ansi.back().find("Glimvor"), std::string::npos);
}

// A real folder as the current directory, for runs through the POSIX platform.
class BulletinFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    writeFile("GLIMVOR.CFG", kSettingsFile);
    fs::create_directory("data");
    writeFile("data/USERFILE.DAT", exampleUserFile());
  }
  // Runs before the members are destroyed, so the process has left the folder by the time dir_
  // goes.
  void TearDown() override { fs::current_path(previous_); }

  // Only the file system varies between runs; the caller owns the console and reads the errors
  // from it afterwards.
  int runWith(platform::FileSystem& files, platform::RecordingConsole& console) {
    const platform::FixedClock clock(1995);
    platform::MemoryProcess process;
    return run::runGlimvor({console, files, clock, process});
  }
  // Lists the top level only, which is enough to reveal a temporary left beside the bulletins.
  static std::set<std::string> folderNames() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  platform::PosixFileSystem posix_;

 private:
  fs::path previous_;
};

// The state of one bulletin before a run: absent, or these bytes.
struct OldBulletin {
  // Kept apart from the bytes because an empty file is not the same as no file.
  bool present;
  std::string bytes;
};

// Removes the name first, since the round before may have left a new bulletin where this one needs
// none.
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

// Fails the first operation, then the second and so on, laying the old files afresh each time. The
// bulletin that was hit must stay as it was, while the other must still be written.
TEST_F(BulletinFolder, AFailingFileOperationLosesNothing) {
  const std::string newAns = expected("example-1995.ans");
  const std::string newAsc = expected("example-1995.asc");
  const std::vector<std::pair<OldBulletin, OldBulletin>> befores = {
      {{false, ""}, {false, ""}},
      {{true, std::string(5000, 'A')}, {true, "old plain bulletin\r\n"}},
  };
  for (const auto& [oldAns, oldAsc] : befores) {
    SCOPED_TRACE(oldAns.present ? "old bulletins present" : "no old bulletins");
    int failAt = 1;
    for (;; ++failAt) {
      SCOPED_TRACE("failing operation " + std::to_string(failAt));
      lay(kAns, oldAns);
      lay(kAsc, oldAsc);
      testing::FaultyFileSystem files(posix_, failAt);
      platform::RecordingConsole console;
      const int status = runWith(files, console);
      // Nothing was injected, so the run made fewer operations than failAt. With six operations,
      // rounds 1 to 6 each fail one and round 7 is an undisturbed run that ends the loop.
      if (!files.injected()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(console.errors.empty());
        break;
      }
      EXPECT_EQ(status, 1);
      const bool ansFailed = files.failedName() == kAns;
      const std::string& failedName = files.failedName();
      ASSERT_EQ(console.errors.size(), 1u);
      EXPECT_EQ(console.errors[0], "glimvor: cannot write " + failedName + ": Input/output error");
      expectUnchanged(failedName, ansFailed ? oldAns : oldAsc);
      EXPECT_EQ(readFile(ansFailed ? kAsc : kAns), ansFailed ? newAsc : newAns);
      // The failed bulletin belongs in the folder only if it was there before; a leftover
      // temporary would be an extra name and fail the comparison.
      std::set<std::string> names = {"GLIMVOR.CFG", "data", ansFailed ? kAsc : kAns};
      if ((ansFailed ? oldAns : oldAsc).present) names.insert(failedName);
      EXPECT_EQ(folderNames(), names);
    }
    EXPECT_EQ(failAt, 7);  // create, write and commit of each bulletin, then none
  }
}

TEST_F(BulletinFolder, AFolderThatRefusesNewFilesSkipsNewBulletinsSilently) {
  // As root nothing refuses us, so the refusal comes through the platform.
  const std::error_code refused = std::make_error_code(std::errc::permission_denied);
  {
    testing::FaultyFileSystem files(posix_, 1, refused);
    platform::RecordingConsole console;
    EXPECT_EQ(runWith(files, console), 0);
    EXPECT_TRUE(console.errors.empty());
    EXPECT_FALSE(fs::exists(kAns));
    EXPECT_EQ(readFile(kAsc), expected("example-1995.asc"));
  }
  // An existing bulletin that cannot be replaced is a failure worth telling.
  writeFile(kAns, "old");
  // A second wrapper is needed because the first has already spent its one failure. Only the old
  // file now differs, and it turns the silent skip into status 1.
  testing::FaultyFileSystem files(posix_, 1, refused);
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(files, console), 1);
  ASSERT_EQ(console.errors.size(), 1u);
  EXPECT_EQ(console.errors[0], "glimvor: cannot write GLIMVORS.ANS: Permission denied");
  EXPECT_EQ(readFile(kAns), "old");
}

TEST_F(BulletinFolder, AFolderWithoutWritePermissionTakesNoNewBulletin) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every folder";
  ::chmod(".", 0555);
  platform::RecordingConsole console;
  // The status is kept and checked later, so that the folder is writable again before any check
  // and before its removal.
  const int status = runWith(posix_, console);
  ::chmod(".", 0755);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(console.errors.empty());
  EXPECT_EQ(folderNames(), (std::set<std::string>{"GLIMVOR.CFG", "data"}));
}

TEST_F(BulletinFolder, KeepsPermissionBitsAndGivesNewFilesTheUmasksBits) {
  writeFile(kAns, "old");
  ::chmod(kAns.c_str(), 0640);
  // The umask belongs to the whole process, so it is put back right after the run, ahead of the
  // checks.
  const mode_t mask = ::umask(027);
  platform::RecordingConsole console;
  const int status = runWith(posix_, console);
  ::umask(mask);
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(kAns.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(kAsc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask 027
  EXPECT_EQ(readFile(kAns), expected("example-1995.ans"));
}

TEST_F(BulletinFolder, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
  fs::create_directory("display");
  writeFile("display/age.ans", std::string(4000, 'x'));
  fs::create_symlink("display/age.ans", kAns);
  fs::create_symlink("display/new.asc", kAsc);  // dangling: the bulletin is new
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(posix_, console), 0);
  // Renaming a new file over the link's own name would have put a regular file in its place.
  EXPECT_TRUE(fs::is_symlink(kAns));
  EXPECT_TRUE(fs::is_symlink(kAsc));
  EXPECT_EQ(readFile("display/age.ans"), expected("example-1995.ans"));
  EXPECT_EQ(readFile("display/new.asc"), expected("example-1995.asc"));
  // The link's target folder is listed separately, because folderNames does not look into
  // subfolders and a temporary could be left here.
  std::set<std::string> displayNames;
  for (const auto& entry : fs::directory_iterator("display")) displayNames.insert(entry.path().filename().string());
  EXPECT_EQ(displayNames, (std::set<std::string>{"age.ans", "new.asc"}));
}

TEST_F(BulletinFolder, ALinkLoopIsReportedAndTheOtherFileStillWritten) {
  // The link points to itself, so following it can never reach a file.
  fs::create_symlink(kAns, kAns);
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(posix_, console), 1);
  ASSERT_EQ(console.errors.size(), 1u);
  // Only the start is compared, which leaves the wording of the system's reason open.
  EXPECT_EQ(console.errors[0].rfind("glimvor: cannot write GLIMVORS.ANS: ", 0), 0u);
  EXPECT_EQ(readFile(kAsc), expected("example-1995.asc"));
}

}  // namespace
}  // namespace glimvor
