#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runProgram;
using testing::TempFolder;

const std::string kBinary = GLIMVOR_BINARY;

// Everything a folder holds, down to the modification times.
struct Entry {
  std::string bytes;
  fs::file_time_type modified;
  fs::perms permissions;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string bytes = entry.is_regular_file() ? readFile(entry.path().string()) : "";
    entries[fs::relative(entry.path(), folder).string()] = {bytes, entry.last_write_time(),
                                                            entry.status().permissions()};
  }
  return entries;
}

// The sample BBS in a folder of its own, with bulletins from an earlier run.
void makeBbs(const fs::path& folder) {
  fs::create_directories(folder);
  ASSERT_TRUE(testing::writeBbsFolder(folder, testing::makeSampleBbs()));
  testing::writeFile((folder / "GLIMVORS.ANS").string(), "old ANSI bulletin\r\n");
  testing::writeFile((folder / "GLIMVORS.ASC").string(), "old plain bulletin\r\n");
}

std::string argumentsOf(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

TEST(Options, HelpAndVersionLeaveAnExistingFolderUntouched) {
  const TempFolder folder;
  makeBbs(folder.path());
  const auto before = snapshot(folder.path());
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--version"}, {"-V"}, {"-q", "-C", ".", "-h"}}) {
    SCOPED_TRACE(argumentsOf(arguments));
    const testing::ProgramRun run = runProgram(kBinary, folder.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    EXPECT_EQ(run.output.find('\r'), std::string::npos);  // plain text, not the console's CR LF
    EXPECT_EQ(snapshot(folder.path()), before);
  }
  EXPECT_EQ(runProgram(kBinary, folder.path(), {"--version"}).output, "glimvor " GLIMVOR_PROJECT_VERSION "\n");
}

TEST(Options, QuietRunInAFolderNamedFromElsewhere) {
  const TempFolder folder;
  makeBbs(folder.path() / "here");
  makeBbs(folder.path() / "there");
  ASSERT_EQ(runProgram(kBinary, folder.path() / "here").exitStatus, 0);

  const testing::ProgramRun run = runProgram(kBinary, folder.path(), {"-qC", "there"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  for (const char* bulletin : {"GLIMVORS.ANS", "GLIMVORS.ASC"}) {
    SCOPED_TRACE(bulletin);
    EXPECT_EQ(readFile(folder / ("there/" + std::string(bulletin))), readFile(folder / ("here/" + std::string(bulletin))));
    EXPECT_FALSE(fs::exists(folder / bulletin));
  }
}

TEST(Options, FailuresBeforeTheRunTouchNothing) {
  const TempFolder folder;
  makeBbs(folder.path());
  const auto before = snapshot(folder.path());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {{"-C", "no-such-folder"}, 1, "glimvor: cannot enter no-such-folder: No such file or directory\n"},
      {{"--directory=GLIMVOR.CFG"}, 1, "glimvor: cannot enter GLIMVOR.CFG: Not a directory\n"},
      {{"--bogus"}, 2, "glimvor: unrecognized option '--bogus'\nTry 'glimvor --help'.\n"},
      {{"-q", "now"}, 2, "glimvor: unexpected argument 'now'\nTry 'glimvor --help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(argumentsOf(c.arguments));
    const testing::ProgramRun run = runProgram(kBinary, folder.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// -C given the data folder by mistake: it holds no GLIMVOR.CFG, so the run
// is as designed and cron hears nothing, but -v (or a terminal) is told.
TEST(Options, TheDataFolderGivenToMinusCIsToldToThoseWhoWatch) {
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "off a terminal");
    const TempFolder folder;
    makeBbs(folder.path());
    std::vector<std::string> arguments = {"-C", "data"};
    if (verbose) arguments.push_back("-v");
    const testing::ProgramRun run = runProgram(kBinary, folder.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    const std::string notice = "glimvor: no GLIMVOR.CFG in " + fs::canonical(folder / "data").string() +
                               ": the bulletins carry no BBS or sysop name\n";
    EXPECT_EQ(run.errors, verbose ? notice : "");
    EXPECT_TRUE(fs::exists(folder.path() / "data" / "GLIMVORS.ASC"));
  }
}

}  // namespace
}  // namespace glimvor
