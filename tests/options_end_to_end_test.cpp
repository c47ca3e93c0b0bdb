/*
 * Runs the built program as a child process in temporary BBS directories and checks its options by
 * what can be seen from outside: exit status, the two output streams and the files left on disk.
 * Tests that expect no change take a snapshot first and compare it with a new one after each run.
 * The others look at the bulletins themselves, to learn which directory the run worked in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runProgram;
using testing::TempDirectory;

const std::string kBinary = GLIMVOR_BINARY;

// Everything a directory holds, down to the modification times.
struct Entry {
  std::string bytes;
  fs::file_time_type modified;
  fs::perms permissions;
  bool operator==(const Entry&) const = default;
};
// Keys are paths relative to the directory, so a file added, removed or renamed makes two
// snapshots unequal, just as changed contents do. Subdirectories get entries too, but the
// directory itself does not.
std::map<std::string, Entry> snapshot(const fs::path& directory) {
  std::map<std::string, Entry> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // A subdirectory has no bytes to read, so its entry differs only by time or permissions.
    const std::string bytes = entry.is_regular_file() ? readFile(entry.path().string()) : "";
    entries[fs::relative(entry.path(), directory).string()] = {bytes, entry.last_write_time(),
                                                            entry.status().permissions()};
  }
  return entries;
}

// The sample BBS in a directory of its own, with bulletins from an earlier run.
void makeBbs(const fs::path& directory) {
  fs::create_directories(directory);
  // A failed ASSERT returns from this helper alone, which is why it must return void; the calling
  // test goes on.
  ASSERT_TRUE(testing::writeBbsDirectory(directory, testing::makeSampleBbs()));
  testing::writeFile((directory / "GLIMVORS.ANS").string(), "old ANSI bulletin\r\n");
  testing::writeFile((directory / "GLIMVORS.ASC").string(), "old plain bulletin\r\n");
}

// Each argument gets a space before it, so {"-q", "now"} gives " -q now" as the trace text.
std::string argumentsOf(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

TEST(Options, HelpAndVersionLeaveAnExistingDirectoryUntouched) {
  const TempDirectory directory;
  makeBbs(directory.path());
  const auto before = snapshot(directory.path());
  // The last case puts -h behind other options, which must not start a run either.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--version"}, {"-V"}, {"-q", "-C", ".", "-h"}}) {
    SCOPED_TRACE(argumentsOf(arguments));
    const testing::ProgramRun run = runProgram(kBinary, directory.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    // Stops here on empty output, since back() below needs at least one character.
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    EXPECT_EQ(run.output.find('\r'), std::string::npos);  // plain text, not the console's CR LF
    EXPECT_EQ(snapshot(directory.path()), before);
  }
  EXPECT_EQ(runProgram(kBinary, directory.path(), {"--version"}).output, "glimvor " GLIMVOR_PROJECT_VERSION "\n");
}

TEST(Options, QuietRunInADirectoryNamedFromElsewhere) {
  const TempDirectory directory;
  makeBbs(directory.path() / "here");
  makeBbs(directory.path() / "there");
  // This run, started inside its directory without options, makes the bulletins that the -C run is
  // compared with.
  ASSERT_EQ(runProgram(kBinary, directory.path() / "here").exitStatus, 0);

  // One cluster holds both options: q takes no value, and C takes the next argument, "there".
  const testing::ProgramRun run = runProgram(kBinary, directory.path(), {"-qC", "there"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  for (const char* bulletin : {"GLIMVORS.ANS", "GLIMVORS.ASC"}) {
    SCOPED_TRACE(bulletin);
    EXPECT_EQ(readFile(directory / ("there/" + std::string(bulletin))), readFile(directory / ("here/" + std::string(bulletin))));
    // The starting directory must stay without bulletins.
    EXPECT_FALSE(fs::exists(directory / bulletin));
  }
}

TEST(Options, FailuresBeforeTheRunTouchNothing) {
  const TempDirectory directory;
  makeBbs(directory.path());
  const auto before = snapshot(directory.path());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  // Status 1 goes with a directory that cannot be entered, 2 with a command line that is not
  // understood; only the latter points to --help.
  const std::vector<Case> cases = {
      {{"-C", "no-such-directory"}, 1, "glimvor: cannot enter no-such-directory: No such file or directory\n"},
      {{"--directory=GLIMVOR.CFG"}, 1, "glimvor: cannot enter GLIMVOR.CFG: Not a directory\n"},
      {{"--bogus"}, 2, "glimvor: unrecognized option '--bogus'\nTry 'glimvor --help'.\n"},
      {{"-q", "now"}, 2, "glimvor: unexpected argument 'now'\nTry 'glimvor --help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(argumentsOf(c.arguments));
    const testing::ProgramRun run = runProgram(kBinary, directory.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(snapshot(directory.path()), before);
  }
}

// -C given the data directory by mistake: it holds no GLIMVOR.CFG, so the run
// is as designed and cron hears nothing, but -v (or a terminal) is told.
TEST(Options, TheDataDirectoryGivenToMinusCIsToldToThoseWhoWatch) {
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "off a terminal");
    // A new directory for each pass, because a run leaves bulletins in data.
    const TempDirectory directory;
    makeBbs(directory.path());
    std::vector<std::string> arguments = {"-C", "data"};
    if (verbose) arguments.push_back("-v");
    const testing::ProgramRun run = runProgram(kBinary, directory.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    // The notice is expected to give the resolved absolute path, not the "data" that was passed.
    const std::string notice = "glimvor: no GLIMVOR.CFG in " + fs::canonical(directory / "data").string() +
                               ": the bulletins carry no BBS or sysop name\n";
    EXPECT_EQ(run.errors, verbose ? notice : "");
    EXPECT_TRUE(fs::exists(directory.path() / "data" / "GLIMVORS.ASC"));
  }
}

}  // namespace
}  // namespace glimvor
