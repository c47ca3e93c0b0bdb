/*
 * Runs the built program as a separate process in a temporary folder, then checks its exit status,
 * its two output streams and the files it leaves. The fixture lays out a copy of the sample BBS
 * for each test, while the EmptyFolderRun tests lay what little they need themselves. Expected
 * bulletins come from calling the census and bulletin code directly in this process, so files are
 * compared byte for byte with no stored copies. Several tests go on to make one input or bulletin
 * fail, and check that the rest is still written or that old files stay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "platform/posix/platform.h"
#include "support/disk_files.h"
#include "support/memory/file_system.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using testing::haveTool;
using testing::namesIn;
using testing::readFile;
using testing::runProgram;
using testing::TempFolder;

const std::string kBinary = GLIMVOR_BINARY;

// The shipped sample BBS, copied into a fresh folder.
class SampleBbsRun : public ::testing::Test {
 protected:
  // Runs before each test body on a new fixture object, so a test may change or delete anything in
  // the folder without touching the next one.
  void SetUp() override {
    // Only the inputs: a run in the source tree leaves its bulletins there.
    const std::filesystem::path sample = std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bbs";
    std::filesystem::copy(sample / "GLIMVOR.CFG", dir_.path());
    // The recursive option takes subdirectories along too; without it only the files directly in
    // data would be copied.
    std::filesystem::copy(sample / "data", dir_.path() / "data", std::filesystem::copy_options::recursive);
    // Comes after both copies, since it can only reach files that are already in the folder.
    testing::dateBack(dir_.path());
  }
  TempFolder dir_;
};

// Standard output is a pipe here, as in a cron job or a BBS event: no title,
// no counter, not one escape byte in a log.
TEST_F(SampleBbsRun, ScansTheWholeUserFileAndExitsZeroShowingNothingOffATerminal) {
  const testing::ProgramRun run = runProgram(kBinary, dir_.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  // Checked apart from the emptiness below, so a failure tells whether control bytes got out or
  // only text.
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.output, "");
  // A record is 393 bytes, so the division gives the record count: 1179 bytes make 3 users.
  const int users = static_cast<int>(testing::makeSampleBbs().userFile.size() / 393);
  // The spaces on both sides keep a count of 12 from being found inside 112 or 120.
  EXPECT_NE(readFile(dir_ / "GLIMVORS.ASC").find("   " + std::to_string(users) + " "), std::string::npos);
}

TEST_F(SampleBbsRun, NeverChangesItsInputs) {
  const std::string settings = readFile(dir_ / "GLIMVOR.CFG");
  const std::string users = readFile(dir_ / "data/USERFILE.DAT");
  // The time stamp catches a rewrite with the same bytes, which comparing contents would miss.
  const auto stamp = std::filesystem::last_write_time(dir_ / "data/USERFILE.DAT");
  // Must succeed before the comparisons mean anything: a run that stopped early would leave its
  // inputs alone too.
  ASSERT_EQ(runProgram(kBinary, dir_.path()).exitStatus, 0);
  EXPECT_EQ(readFile(dir_ / "GLIMVOR.CFG"), settings);
  EXPECT_EQ(readFile(dir_ / "data/USERFILE.DAT"), users);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "data/USERFILE.DAT"), stamp);
}

// What the bulletins of the sample BBS must hold in the current year.
bulletin::BulletinPair sampleBulletins() {
  const testing::SampleBbs sample = testing::makeSampleBbs();
  platform::MemoryFileSystem files;
  files.addFile("userfile.dat", sample.userFile);
  const platform::OpenedInput users = files.openForReading("userfile.dat", {});
  // The program under test reads the system clock, so the ages here must be reckoned from that
  // same year and not a fixed one. The callback does nothing, as only the census is wanted.
  const census::AgeCensus census =
      census::scanUserFile(*users.file, platform::SystemClock().currentYear(), [](std::int32_t) {}).census;
  // The BBS name is enough here: the test with a long data directory adds a sysop and a directory
  // line and still expects this plain bulletin.
  return bulletin::composeBulletins(census::parseSettings("Example BBS\n"), census);
}

TEST_F(SampleBbsRun, WritesBothBulletins) {
  ASSERT_EQ(runProgram(kBinary, dir_.path()).exitStatus, 0);
  const bulletin::BulletinPair expected = sampleBulletins();
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ANS"), expected.ansi());
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), expected.plain());
}

TEST_F(SampleBbsRun, ReplacesALongerOldBulletinWhole) {
  // Far longer than what replaces it: writing 964 new bytes over the start of the plain one
  // without cutting it would leave 19036 old ones behind.
  testing::writeFile(dir_ / "GLIMVORS.ANS", std::string(20000, 'A'));
  testing::writeFile(dir_ / "GLIMVORS.ASC", std::string(20000, 'B'));
  ASSERT_EQ(runProgram(kBinary, dir_.path()).exitStatus, 0);
  const bulletin::BulletinPair expected = sampleBulletins();
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ANS"), expected.ansi());
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), expected.plain());
}

TEST_F(SampleBbsRun, LeavesAReadOnlyBulletinAsItWasAndWritesTheOther) {
  // Often run as root, where opening a read-only file for writing would work.
  for (const char* readOnly : {"GLIMVORS.ASC", "GLIMVORS.ANS"}) {
    SCOPED_TRACE(readOnly);
    const std::string other = std::string(readOnly) == "GLIMVORS.ASC" ? "GLIMVORS.ANS" : "GLIMVORS.ASC";
    // Does not throw when the name is absent. With the other bulletin surely gone, what is read
    // under its name later can only come from this run.
    std::filesystem::remove(dir_ / other);
    testing::writeFile(dir_ / readOnly, "kept as it was\r\n");
    ::chmod((dir_ / readOnly).c_str(), 0444);
    const testing::ProgramRun run = runProgram(kBinary, dir_.path());
    // A read-only bulletin counts as a wish to keep it, not as a failure, so the status stays zero
    // and nothing is told.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readFile(dir_ / readOnly), "kept as it was\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / readOnly).c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100444 becomes 0444.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    const bulletin::BulletinPair expected = sampleBulletins();
    EXPECT_EQ(readFile(dir_ / other), other == "GLIMVORS.ANS" ? expected.ansi() : expected.plain());
    ::chmod((dir_ / readOnly).c_str(), 0644);
    std::filesystem::remove(dir_ / readOnly);
  }
}

TEST_F(SampleBbsRun, AFailedBulletinIsToldOnStandardErrorWithExitStatusOne) {
  // A directory under the name stops the replacement for every account, root included, which a
  // permission bit would not.
  std::filesystem::create_directory(dir_ / "GLIMVORS.ANS");
  const testing::ProgramRun run = runProgram(kBinary, dir_.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "glimvor: cannot write GLIMVORS.ANS: not a regular file; remove what stands under the name, or name the "
            "bulletins otherwise with -b\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "GLIMVORS.ANS"));
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), sampleBulletins().plain());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 4u);  // GLIMVOR.CFG, data, GLIMVORS.ANS, GLIMVORS.ASC: no temporary file left
}

TEST(EmptyFolderRun, NoUserFileStopsTheRunAndWritesNothing) {
  const TempFolder folder;
  const testing::ProgramRun run = runProgram(kBinary, folder.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, "");
  // The message shows the folder with symbolic links resolved, hence the canonical path; a
  // temporary folder may be reached through a link.
  EXPECT_EQ(run.errors, "glimvor: cannot read userfile.dat: No such file or directory; no GLIMVOR.CFG in " +
                            std::filesystem::canonical(folder.path()).string() + " either\n");
  EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(EmptyFolderRun, AnEmptyUserFileGivesTheEmptyBulletin) {
  const TempFolder folder;
  testing::writeFile(folder / "USERFILE.DAT", "");
  const testing::ProgramRun run = runProgram(kBinary, folder.path());
  EXPECT_EQ(run.exitStatus, 0);
  // There is no GLIMVOR.CFG here either, but off a terminal and without -v that goes unmentioned.
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "");
  const bulletin::BulletinPair empty = bulletin::composeBulletins({}, {});
  EXPECT_EQ(readFile(folder / "GLIMVORS.ANS"), empty.ansi());
  EXPECT_EQ(readFile(folder / "GLIMVORS.ASC"), empty.plain());
}

TEST(EmptyFolderRun, AUserFileThatIsAFolderIsRefused) {
  const TempFolder folder;
  std::filesystem::create_directory(folder / "userfile.dat");
  const testing::ProgramRun run = runProgram(kBinary, folder.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "glimvor: refused userfile.dat: not a regular file; put the file itself under the name\n");
  // Comparing the whole set of names also shows that no bulletin and no temporary file was made.
  EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"userfile.dat"});
}

// A sparse file that claims more records than any BBS has costs nothing to
// make and would take minutes to read through: its size alone refuses it.
TEST(EmptyFolderRun, AUserFileLargerThanTheLimitIsRefusedUnread) {
  const TempFolder folder;
  const std::string path = folder / "USERFILE.DAT";
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  // One record over the limit: 10000001 times 393 is 3930000393 bytes, more than 32 signed bits
  // hold, so both factors are widened before they are multiplied.
  const off_t size = static_cast<off_t>(census::kMaxUserRecords + 1) * static_cast<off_t>(census::kRecordSize);
  // truncate needs an existing file; it then extends this empty one with a hole that takes up no
  // data blocks.
  testing::writeFile(folder / "USERFILE.DAT", "");
  if (::truncate(path.c_str(), size) != 0) GTEST_SKIP() << "no sparse file of " << size << " bytes here";
  // A folder of its own keeps the trace out of the one the program runs in.
  const TempFolder traceDir;
  const testing::ProgramRun run = testing::runCommand(
      testing::straceCommand({"-o", traceDir / "trace", "-e", "trace=read", kBinary, "-q"}), folder.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "glimvor: cannot count userfile.dat: more than 10000000 user records, more than any BBS has\n");
  // A read of the file would show its first bytes: zeros, where nothing was written.
  EXPECT_EQ(readFile(traceDir / "trace").find(", \"\\0\\0\\0\\0"), std::string::npos) << "not one record read";
  EXPECT_FALSE(std::filesystem::exists(folder / "GLIMVORS.ASC"));
}

TEST_F(SampleBbsRun, AReadErrorInTheUserFileKeepsTheOldBulletins) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  // 1200 records: the second read of the user file fails.
  std::string users;
  for (int i = 0; i < 1200; ++i) users += testing::makeUserRecord("01-01-70", static_cast<std::uint32_t>(i));
  testing::writeFile(dir_ / "data/USERFILE.DAT", users);
  // Only one old bulletin is laid, so the test sees both an overwritten file and a newly created
  // one.
  testing::writeFile(dir_ / "GLIMVORS.ASC", "old");
  // The -P filter makes strace count only reads of the user file, so when=2 cannot hit a read of a
  // library or of the configuration. Its own log goes to /dev/null, because on standard error it
  // would mix with the text compared below.
  const testing::ProgramRun run = testing::runCommand(
      testing::straceCommand({"-f", "-o", "/dev/null", "-P", (dir_.path() / "data/USERFILE.DAT").string(), "-e",
                              "trace=read", "-e", "inject=read:error=EIO:when=2", kBinary}),
      dir_.path());
  EXPECT_EQ(run.exitStatus, 1);
  // The name is told as the configuration spells it, not as data/USERFILE.DAT on the disk.
  EXPECT_EQ(run.errors, "glimvor: cannot read DATA\\userfile.dat: Input/output error\n");
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GLIMVORS.ANS"));
}

TEST_F(SampleBbsRun, ALongAbsoluteDataDirectoryIsUsedWhole) {
  // 60 characters and more, where the names would be cut at 49.
  const std::filesystem::path data = dir_.path() / "bulletin-board/nodes/main-node/data-files-of-the-main-node";
  std::filesystem::create_directories(data);
  // Moved, not copied: a run that looked in the old data folder would find no user file and fail.
  std::filesystem::rename(dir_ / "data/USERFILE.DAT", data / "USERFILE.DAT");
  const std::string line = data.string() + "/";
  // Guards the premise, as a line of 49 characters or fewer would pass even if names were cut.
  ASSERT_GE(line.size(), 60u);
  // The data directory is the third line, so the two before it must be there. It ends in a slash
  // because the file name is joined straight onto it.
  testing::writeFile(dir_ / "GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n" + line + "\r\n");
  const testing::ProgramRun run = runProgram(kBinary, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), sampleBulletins().plain());
}

TEST_F(SampleBbsRun, ABulletinInAnotherCaseIsTheOneReplaced) {
  // The only match for GLIMVORS.ASC in any case, so it is taken and keeps its lowercase name.
  testing::writeFile(dir_ / "glimvors.asc", "old lowercase bulletin");
  testing::writeFile(dir_ / "Glimvors.Ans", "old mixed-case bulletin");
  testing::writeFile(dir_ / "GLIMVORS.ANS", "old exact bulletin");  // the exact name wins
  const testing::ProgramRun run = runProgram(kBinary, dir_.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const bulletin::BulletinPair expected = sampleBulletins();
  EXPECT_EQ(readFile(dir_ / "glimvors.asc"), expected.plain());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GLIMVORS.ASC"));
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ANS"), expected.ansi());
  EXPECT_EQ(readFile(dir_ / "Glimvors.Ans"), "old mixed-case bulletin");
}

TEST_F(SampleBbsRun, ABulletinOverTheFileSizeLimitFailsAloneAndTheOtherIsWritten) {
  if (!haveTool("bash")) GTEST_SKIP() << "bash is missing";
  // 1024 bytes: the plain bulletin (964 bytes) fits, the ANSI one does not.
  const testing::ProgramRun run =
      testing::runCommand({"bash", "-c", "ulimit -f 1 && exec " + kBinary}, dir_.path());
  // Passing the limit raises SIGXFSZ, which kills a process by default; zero shows that the
  // program lived on to report the error. Since bash used exec, the signal and status are the
  // program's own.
  EXPECT_EQ(run.exitSignal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "glimvor: cannot write GLIMVORS.ANS: File too large\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GLIMVORS.ANS"));
  EXPECT_EQ(readFile(dir_ / "GLIMVORS.ASC"), sampleBulletins().plain());
  // Nor may the part of the ANSI bulletin that did fit stay behind under a temporary name.
  EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"GLIMVOR.CFG", "GLIMVORS.ASC", "data"}));
}

}  // namespace
}  // namespace glimvor
