#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bulletin/replace.h"
#include "platform/posix/platform.h"
#include "platform/text_mode.h"
#include "support/disk_files.h"
#include "support/example_bbs.h"
#include "support/memory/recording_console.h"
#include "support/temp_dir.h"

namespace glimvor::platform {
namespace {

using testing::TempDir;
using testing::writeFile;

// Runs in a temporary folder that is also the current directory.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempDir dir_;
  PosixFileSystem files_;

 private:
  std::filesystem::path previous_;
};

// The text of `name` read through the platform in text mode, or why not.
std::string textOf(FileSystem& files, std::string_view name, std::size_t limit = 100000) {
  OpenedInput opened = files.openForReading(name);
  if (opened.problem) return "<cannot open>";
  std::string text;
  if (readTextMode(*opened.file, limit, text)) return "<read error>";
  return text;
}

TEST_F(PosixFiles, ReadsTextModeFromDisk) {
  writeFile("GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n\x1A" "C:\\after the mark\r\n");
  EXPECT_EQ(textOf(files_, "GLIMVOR.CFG"), "Example BBS\nThe Sysop\n");
  EXPECT_EQ(textOf(files_, "GLIMVOR.CFG", 5), "Examp");
  EXPECT_EQ(files_.openForReading("MISSING.CFG").problem.kind, AccessProblem::Kind::Missing);
  std::filesystem::create_directory("FOLDER.CFG");
  EXPECT_EQ(files_.openForReading("FOLDER.CFG").problem.kind, AccessProblem::Kind::NotRegularFile);
}

TEST_F(PosixFiles, ReadsLongTextAcrossPieces) {
  std::string raw;
  for (int i = 0; i < 3000; ++i) raw += "line\r\n";
  writeFile("long.txt", raw);
  const std::string text = textOf(files_, "long.txt");
  EXPECT_EQ(text.size(), 3000u * 5);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(PosixFiles, FindsNamesTheWayDosDoes) {
  std::filesystem::create_directories("bbs/data");
  writeFile("GLIMVOR.CFG", "cfg");
  writeFile("bbs/data/USERFILE.DAT", "users");
  writeFile("both.txt", "lower");
  writeFile("BOTH.TXT", "upper");
  writeFile("odd\\name", "odd");
  const std::string absolute = dir_.path().string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GLIMVOR.CFG", "cfg"},
      {"glimvor.cfg", "cfg"},
      {"Glimvor.Cfg", "cfg"},
      {"BBS\\DATA\\userfile.dat", "users"},
      {"bbs/DATA\\UserFile.Dat", "users"},
      {"BBS\\\\DATA\\userfile.dat", "users"},
      {absolute + "\\BBS\\DATA\\userfile.dat", "users"},
      {absolute + "/bbs/./data/../data/USERFILE.DAT", "users"},
      {"BOTH.TXT", "upper"},
      {"both.txt", "lower"},
      {"Both.txt", "<cannot open>"},  // two match without regard to case: neither is taken
      {"odd\\name", "odd"},
      {"BBS\\DATAuserfile.dat", "<cannot open>"},
      {"nowhere\\userfile.dat", "<cannot open>"},
      {"", "<cannot open>"},
  };
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(textOf(files_, name), found);
  }
}

TEST_F(PosixFiles, OpensBinaryFilesUnchangedAndReadOnly) {
  const std::string bytes("a\r\n\x1A\0b", 6);
  writeFile("USERFILE.DAT", bytes);
  ::chmod("USERFILE.DAT", 0444);
  const OpenedInput opened = files_.openForReading("userfile.dat");
  ASSERT_NE(opened.file, nullptr);
  std::vector<unsigned char> buffer(100);
  const ReadResult got = opened.file->read(buffer);
  EXPECT_EQ(got.bytes, bytes.size());
  EXPECT_FALSE(got.error);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), bytes);
  EXPECT_EQ(opened.file->read(buffer).bytes, 0u);
  EXPECT_TRUE(opened.file->unchangedSinceOpen());
}

TEST_F(PosixFiles, ReadsNoMoreThanTheSizeAtOpenAndNoticesAChange) {
  writeFile("USERFILE.DAT", "0123456789");
  {
    const OpenedInput grown = files_.openForReading("USERFILE.DAT");
    writeFile("USERFILE.DAT", "0123456789abcdef");  // truncated and rewritten in place
    std::vector<unsigned char> buffer(100);
    EXPECT_EQ(grown.file->read(buffer).bytes, 10u);
    EXPECT_FALSE(grown.file->unchangedSinceOpen());
  }
  const OpenedInput shrunk = files_.openForReading("USERFILE.DAT");
  ::truncate("USERFILE.DAT", 4);
  std::vector<unsigned char> buffer(100);
  EXPECT_EQ(shrunk.file->read(buffer).bytes, 4u);
  EXPECT_FALSE(shrunk.file->unchangedSinceOpen());
}

TEST_F(PosixFiles, TellsHowLongAgoAFileWasModified) {
  writeFile("USERFILE.DAT", "dated an hour back");
  const OpenedInput old = files_.openForReading("USERFILE.DAT");
  EXPECT_GT(old.file->sinceModified(), std::chrono::minutes(59));
  EXPECT_LT(old.file->sinceModified(), std::chrono::minutes(61));
  ::truncate("USERFILE.DAT", 0);  // a writer starting a rewrite
  const std::chrono::nanoseconds now = old.file->sinceModified();
  EXPECT_GE(now, std::chrono::nanoseconds(0));
  EXPECT_LT(now, std::chrono::seconds(5));
}

// The real clock's pause takes real time: the run's wait for a file modified
// just now is no mere count.
TEST(SystemClock, APauseWaitsAtLeastItsLength) {
  const auto start = std::chrono::steady_clock::now();
  SystemClock().pause(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(PosixFiles, AnUnreadableFileCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeFile("USERFILE.DAT", "x");
  ::chmod("USERFILE.DAT", 0);
  const OpenedInput opened = files_.openForReading("USERFILE.DAT");
  EXPECT_EQ(opened.problem.kind, AccessProblem::Kind::Failed);
  EXPECT_EQ(opened.problem.error, std::errc::permission_denied);
}

}  // namespace
}  // namespace glimvor::platform

// The replacement of a bulletin on a real disk, through the whole run.
namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::ExampleBbsFolder;
using testing::expectedBulletin;
using testing::readFile;
using testing::writeFile;

const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);

TEST_F(ExampleBbsFolder, KeepsPermissionBitsAndGivesNewFilesTheUmasksBits) {
  writeFile(kAns, "old");
  ::chmod(kAns.c_str(), 0640);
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
  EXPECT_EQ(readFile(kAns), expectedBulletin("example-1995.ans"));
}

TEST_F(ExampleBbsFolder, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
  fs::create_directory("display");
  writeFile("display/age.ans", std::string(4000, 'x'));
  fs::create_symlink("display/age.ans", kAns);
  fs::create_symlink("display/new.asc", kAsc);  // dangling: the bulletin is new
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(posix_, console), 0);
  EXPECT_TRUE(fs::is_symlink(kAns));
  EXPECT_TRUE(fs::is_symlink(kAsc));
  EXPECT_EQ(readFile("display/age.ans"), expectedBulletin("example-1995.ans"));
  EXPECT_EQ(readFile("display/new.asc"), expectedBulletin("example-1995.asc"));
  std::set<std::string> displayNames;
  for (const auto& entry : fs::directory_iterator("display")) displayNames.insert(entry.path().filename().string());
  EXPECT_EQ(displayNames, (std::set<std::string>{"age.ans", "new.asc"}));
}

TEST_F(ExampleBbsFolder, ALinkLoopIsReportedAndTheOtherFileStillWritten) {
  fs::create_symlink(kAns, kAns);
  platform::RecordingConsole console;
  EXPECT_EQ(runWith(posix_, console), 1);
  ASSERT_EQ(console.errors.size(), 1u);
  EXPECT_EQ(console.errors[0].rfind("glimvor: cannot write GLIMVORS.ANS: ", 0), 0u);
  EXPECT_EQ(readFile(kAsc), expectedBulletin("example-1995.asc"));
}

}  // namespace
}  // namespace glimvor
