// The dry run and the bulletin names of -b, on the in-memory platform: what a
// run would do is told from looking alone, and the two never disagree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "platform/cp437.h"
#include "support/memory_run.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;
using platform::RunIdentity;
using testing::expectedBulletins;
using testing::layBbs;
using testing::MemoryRun;

// The tests lay files in a MemoryRun, run a command line on them and compare the report, the
// status and the file system's log of operations with what is expected. The table from fateCases
// serves two tests: one runs its cases with -n and compares the foretold fates, the other runs
// them without -n and checks that errors and file contents bear out the same strings. A fate's
// wording is therefore checked against both kinds of run. The order matters: the plain board
// first, then the case's own changes, then the command line.
constexpr unsigned kOther = 666;  // an account other than the running one
const std::string& kSettings = testing::kExampleSettingsFile;
// Starts with a comma because it is joined to the end of "belongs to user 666".
const std::string kRefusedLink = ", and only links of root or of the user running glimvor are followed";

// What the run did to the files, from its log: only opening and reading.
void expectOnlyReading(const MemoryFileSystem& files) {
  // The log's entries start with a verb, so a create, write, sync or rename fails here. An empty
  // log passes, so the callers also check what was reported.
  for (const std::string& operation : files.operations) {
    EXPECT_TRUE(operation.starts_with("enter ") || operation.starts_with("open ") || operation.starts_with("read "))
        << operation;
  }
}

TEST(DryRun, ReportsTheDirectoryTheAccountTheInputsAndThePlainBulletinInUtf8) {
  MemoryRun run;
  layBbs(run.files);
  // The account lines of the report come from this identity, which the test sets by hand before
  // the run.
  run.process.acting = {RunIdentity::Why::DirectoryOwner, 1000, "bbs", "/srv/bbs"};
  run.commandLine({"-qn"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console.output, "") << "-q drops the screen only";
  EXPECT_TRUE(run.console.errors.empty());
  const std::string plain = platform::cp437::utf8FromCp437(expectedBulletins().plain());
  EXPECT_EQ(run.console.printed,
            "Dry run: nothing is written.\n"
            "Directory:       /srv/bbs\n"
            "Acting as:       user bbs (1000), the owner of /srv/bbs\n"
            "Configuration:   /GLIMVOR.CFG (for GLIMVOR.CFG)\n"
            "Data directory:  DATA\\\n"
            "User file:       /data/USERFILE.DAT (for DATA\\userfile.dat)\n"
            "Records counted: 3\n"
            "Undated records: 0 (no two-digit birth year; counted all the same)\n"
            "Bytes left over: 0 (after the last whole 393-byte record)\n"
            "\n"
            "The plain bulletin, GLIMVORS.ASC:\n" +
                plain +
                "\n"
                "GLIMVORS.ANS: create GLIMVORS.ANS\n"
                "GLIMVORS.ASC: create GLIMVORS.ASC\n");
  // The bytes are U+250C and U+2500, a corner and a bar. The comparison above has the converted
  // text on both sides, so only this line shows that the frame really came out as UTF-8.
  EXPECT_NE(plain.find("\xe2\x94\x8c\xe2\x94\x80"), std::string::npos) << "the frame as UTF-8";
  // The report contains the converted bulletin, so that must be free of carriage returns and
  // escapes as well.
  EXPECT_EQ(run.console.printed.find_first_of("\r\x1b"), std::string::npos);
  expectOnlyReading(run.files);
  EXPECT_EQ(run.files.allNames(), (std::vector<std::string>{"GLIMVOR.CFG", "data", "data/USERFILE.DAT"}));
}

TEST(DryRun, TellsWhichAccountTheRunActsAsAndWhy) {
  struct Case {
    RunIdentity identity;
    std::string line;
  };
  // An account without a name is shown by its number alone. The last case puts escape sequences
  // into the name and the path: the name must come out with the escape spelled as the four
  // characters \x1b.
  const std::vector<Case> cases = {
      {{RunIdentity::Why::DirectoryOwner, 1000, "bbs", "/srv/bbs"}, "user bbs (1000), the owner of /srv/bbs"},
      {{RunIdentity::Why::DirectoryOwner, 4321, "", "/srv/bbs"}, "user 4321, the owner of /srv/bbs"},
      {{RunIdentity::Why::StayedRoot, 0, "root", "/srv/bbs"},
       "user root (0), run by root in a directory of root's that no one else can write"},
      {{RunIdentity::Why::OwnRights, 1000, "sysop", "/home/sysop/bbs"},
       "user sysop (1000), the account that started it"},
      {{RunIdentity::Why::OwnRights, 1000, "a\x1b[2J", "/srv/\x1b]0;x\x07"},
       "user a\\x1b[2J (1000), the account that started it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MemoryRun run;
    layBbs(run.files);
    run.process.acting = c.identity;
    run.commandLine({"-n"});
    // Leaves out the opening "Dry run" line, so lines[0] is the directory and lines[1] the
    // account.
    const std::vector<std::string> lines = run.printedLines(1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Acting as:       " + c.line);
  }
}

TEST(DryRun, WithoutAConfigurationTellsThatTheDefaultsApply) {
  MemoryRun run;
  // The user file lies at the top, where it is looked for when no configuration names a data
  // directory.
  run.files.addFile("userfile.dat", testing::makeUserFile({"01-01-70"}));
  run.commandLine({"-qn"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = run.printedLines(3);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Configuration:   none (no GLIMVOR.CFG): the defaults apply");
  EXPECT_EQ(lines[1], "Data directory:  none: the current directory");
  EXPECT_EQ(lines[2], "User file:       /userfile.dat (for userfile.dat)");
  EXPECT_EQ(lines[3], "Records counted: 1");
}

TEST(DryRun, AnInputThatFailsStopsItAsItStopsARun) {
  MemoryRun dry;
  MemoryRun real;
  for (MemoryRun* run : {&dry, &real}) {
    // Only the configuration is laid, so both runs fail for want of the user file.
    run->files.addFile("GLIMVOR.CFG", kSettings);
    run->commandLine(run == &dry ? std::vector<std::string_view>{"-n"} : std::vector<std::string_view>{});
  }
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.console.errors, real.console.errors);
  // Without this, two runs that both said nothing would pass the comparison above.
  ASSERT_EQ(dry.console.errors.size(), 1u);
  // Not even the "Dry run" line is printed: the report goes out only once the inputs have been
  // read.
  EXPECT_EQ(dry.console.printed, "");
  EXPECT_EQ(dry.console.output, "");
}

// Each case is laid on the plain BBS; the dry run must foretell what the
// real run then does, and touch nothing.
struct FateCase {
  const char* what;
  // Called after layBbs, on a fresh file system for each run.
  std::function<void(MemoryFileSystem&)> lay;
  std::vector<std::string_view> arguments;  // besides -n, or none for the real run
  int status;
  // The ANSI bulletin's line comes first, then the plain one's. AgreesWithTheRealRun cuts these
  // strings apart at ": fail: ", ": replace " and ": create ", so their form matters as well as
  // their words.
  std::vector<std::string> fates;
};

std::vector<FateCase> fateCases() {
  // Switches back to kUser afterwards, or whatever is laid later would belong to user 666 too. The
  // case that uses this helper captures it by value, because the table outlives this function's
  // locals.
  const auto byOther = [](MemoryFileSystem& files, const std::function<void()>& make) {
    files.makeAsUser(kOther);
    make();
    files.makeAsUser(MemoryFileSystem::kUser);
  };
  return {
      {"old bulletins",
       [](MemoryFileSystem& files) {
         files.addFile("GLIMVORS.ANS", "old");
         files.addFile("GLIMVORS.ASC", "old");
       },
       {}, 0, {"GLIMVORS.ANS: replace GLIMVORS.ANS", "GLIMVORS.ASC: replace GLIMVORS.ASC"}},
      {"a read-only bulletin", [](MemoryFileSystem& files) { files.addFile("GLIMVORS.ASC", "kept", 0444); }, {}, 0,
       {"GLIMVORS.ANS: create GLIMVORS.ANS", "GLIMVORS.ASC: leave alone GLIMVORS.ASC (read-only)"}},
      {"a bulletin matched without regard to case", [](MemoryFileSystem& files) { files.addFile("glimvors.ans", "old"); },
       {}, 0, {"GLIMVORS.ANS: replace glimvors.ans", "GLIMVORS.ASC: create GLIMVORS.ASC"}},
      {"a directory that refuses new files",
       [](MemoryFileSystem& files) {
         // BULL.ASC could itself be written, yet it fails just like the absent BULL.ANS: the new
         // file is made beside the old one, so the directory's mode decides.
         files.addDirectory("pub", 0555);
         files.addFile("pub/BULL.ASC", "old");
       },
       {"-b", "pub/BULL"}, 1,
       {"pub/BULL.ANS: fail: glimvor: cannot write pub/BULL.ANS: Permission denied (the run acts as user bbs (1000); "
        "the new bulletin is made in pub, which belongs to user 1000, mode 0555; give it write permission: chmod u+w "
        "pub)",
        "pub/BULL.ASC: fail: glimvor: cannot write pub/BULL.ASC: Permission denied (the run acts as user bbs (1000); "
        "the new bulletin is made in pub, which belongs to user 1000, mode 0555; give it write permission: chmod u+w "
        "pub)"}},
      {"a refused link",
       [byOther](MemoryFileSystem& files) { byOther(files, [&] { files.addLink("GLIMVORS.ANS", "/etc/motd"); }); }, {},
       1,
       {"GLIMVORS.ANS: fail: glimvor: cannot write GLIMVORS.ANS: the symbolic link /GLIMVORS.ANS belongs to user 666" +
            kRefusedLink,
        "GLIMVORS.ASC: create GLIMVORS.ASC"}},
      {"a trusted link into another directory",
       [](MemoryFileSystem& files) {
         // The link is made by the running user and is therefore followed, unlike the one above.
         // The fate names the target, since that is the file the run replaces.
         files.addFile("text/BULLET5.ASC", "old");
         files.addLink("GLIMVORS.ASC", "text/BULLET5.ASC");
       },
       {}, 0, {"GLIMVORS.ANS: create GLIMVORS.ANS", "GLIMVORS.ASC: replace text/BULLET5.ASC"}},
      {"a directory under the bulletin's name", [](MemoryFileSystem& files) { files.addDirectory("GLIMVORS.ANS"); }, {}, 1,
       {"GLIMVORS.ANS: fail: glimvor: cannot write GLIMVORS.ANS: not a regular file; remove what stands under the "
        "name, or name the bulletins otherwise with -b",
        "GLIMVORS.ASC: create GLIMVORS.ASC"}},
      {"-b with new names", [](MemoryFileSystem& files) { files.addDirectory("text"); }, {"-b", "text\\BULLET5"}, 0,
       {"text\\BULLET5.ANS: create text/BULLET5.ANS", "text\\BULLET5.ASC: create text/BULLET5.ASC"}},
      {"-b matching without regard to case",
       [](MemoryFileSystem& files) { files.addFile("Text/bullet5.ans", "old"); }, {"--bulletin=TEXT/BULLET5"}, 0,
       {"TEXT/BULLET5.ANS: replace Text/bullet5.ans", "TEXT/BULLET5.ASC: create Text/BULLET5.ASC"}},
      {"-b in a missing directory", [](MemoryFileSystem&) {}, {"-b", "nowhere/BULLET5"}, 1,
       {"nowhere/BULLET5.ANS: fail: glimvor: cannot write nowhere/BULLET5.ANS: the directory nowhere is not there (No "
        "such file or directory)",
        "nowhere/BULLET5.ASC: fail: glimvor: cannot write nowhere/BULLET5.ASC: the directory nowhere is not there (No "
        "such file or directory)"}},
  };
}

TEST(DryRun, ForetellsEachBulletinsFateAndTouchesNothing) {
  for (const FateCase& c : fateCases()) {
    SCOPED_TRACE(c.what);
    MemoryRun dry;
    layBbs(dry.files);
    c.lay(dry.files);
    const std::vector<std::string> before = dry.files.allNames();
    std::vector<std::string_view> arguments = {"-qn"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    dry.commandLine(arguments);
    EXPECT_EQ(dry.status, c.status);
    EXPECT_EQ(dry.fates(), c.fates);
    // Holds for the cases with status 1 too: their messages stand in the fates, not among the
    // errors.
    EXPECT_TRUE(dry.console.errors.empty());
    expectOnlyReading(dry.files);
    EXPECT_EQ(dry.files.allNames(), before);
  }
}

TEST(DryRun, AgreesWithTheRealRun) {
  for (const FateCase& c : fateCases()) {
    SCOPED_TRACE(c.what);
    MemoryRun real;
    layBbs(real.files);
    c.lay(real.files);
    std::vector<std::string_view> arguments = {"-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    real.commandLine(arguments);
    std::vector<std::string> failures;
    for (const std::string& fate : c.fates) {
      // The 8 is the length of ": fail: ". What follows it, from "glimvor: cannot write" on, must
      // be word for word what the real run reports.
      if (const std::size_t at = fate.find(": fail: "); at != std::string::npos) failures.push_back(fate.substr(at + 8));
    }
    // Also shows that a bulletin left alone raises no error, as such a fate adds nothing to the
    // expected list.
    EXPECT_EQ(real.console.errors, failures);
    EXPECT_EQ(real.status, c.status);
    for (const std::string& fate : c.fates) {
      // Finds the path after the verb, 10 characters past the start of ": replace " or 9 past that
      // of ": create ". "TEXT/BULLET5.ANS: replace Text/bullet5.ans" gives Text/bullet5.ans. Fates
      // that fail or leave a file alone give npos and are skipped.
      const std::size_t at = fate.find(": replace ") != std::string::npos ? fate.find(": replace ") + 10
                             : fate.find(": create ") != std::string::npos ? fate.find(": create ") + 9
                                                                           : std::string::npos;
      if (at == std::string::npos) continue;
      // The colon ties the test to the name asked for; the file found may be spelled otherwise, as
      // glimvors.ans is.
      const bool ansi = fate.find(".ANS:") != std::string::npos;
      const bulletin::BulletinPair expected = expectedBulletins();
      EXPECT_EQ(real.files.contents(fate.substr(at)), ansi ? expected.ansi() : expected.plain()) << fate;
    }
  }
}

// --html: the web page is one more file of the run, found, replaced, left
// alone and foretold by the bulletins' rules, and only when asked for.
TEST(DryRun, TheWebPageHasItsFateByTheBulletinsRules) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> lay;
    std::vector<std::string_view> arguments;
    int status;
    std::string fate;    // the dry run's last line
    std::string page;    // the file the real run writes the page to, or leaves alone
    bool pageWritten;
  };
  const std::vector<Case> cases = {
      {"a new page", [](MemoryFileSystem&) {}, {"--html"}, 0, "GLIMVORS.HTM: create GLIMVORS.HTM", "GLIMVORS.HTM",
       true},
      {"an old one matched without regard to case",
       [](MemoryFileSystem& files) { files.addFile("glimvors.htm", "old"); }, {"--html"}, 0,
       "GLIMVORS.HTM: replace glimvors.htm", "glimvors.htm", true},
      {"a read-only one", [](MemoryFileSystem& files) { files.addFile("GLIMVORS.HTM", "kept", 0444); }, {"--html"}, 0,
       "GLIMVORS.HTM: leave alone GLIMVORS.HTM (read-only)", "GLIMVORS.HTM", false},
      {"a directory under its name", [](MemoryFileSystem& files) { files.addDirectory("GLIMVORS.HTM"); }, {"--html"}, 1,
       "GLIMVORS.HTM: fail: glimvor: cannot write GLIMVORS.HTM: not a regular file; remove what stands under the name, "
             "or name the bulletins otherwise with -b", "", false},
      {"beside -b BASE", [](MemoryFileSystem& files) { files.addDirectory("www"); }, {"--html", "-b", "www/AGES"}, 0,
       "www/AGES.HTM: create www/AGES.HTM", "www/AGES.HTM", true},
      {"not asked for", [](MemoryFileSystem& files) { files.addFile("GLIMVORS.HTM", "kept"); }, {}, 0,
       "GLIMVORS.ASC: create GLIMVORS.ASC", "GLIMVORS.HTM", false},
  };
  const census::Settings settings = census::parseSettings(kSettings);
  // The expected page comes from the program's own webPage, so the test checks that a run writes
  // that page for these settings, counts and time, not what the page looks like.
  const std::string page = bulletin::webPage(expectedBulletins(), settings, testing::kThreeUsersIn1995, platform::FixedClock::timeIn(1995));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRun dry;
    layBbs(dry.files);
    c.lay(dry.files);
    std::vector<std::string_view> arguments = {"-qn"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    dry.commandLine(arguments);
    EXPECT_EQ(dry.status, c.status);
    // The page's line follows those of both bulletins. When no page is asked for, the last line is
    // the plain bulletin's, which shows that the page has none.
    EXPECT_EQ(dry.fates().back(), c.fate);
    expectOnlyReading(dry.files);

    MemoryRun real;
    layBbs(real.files);
    c.lay(real.files);
    // Empty for a page not there yet; it is compared only in the cases where the run must leave
    // the file as it was.
    const std::optional<std::string> before = real.files.contents(c.page);
    // Only -n is dropped, so both runs are asked for the same thing.
    arguments.front() = "-q";
    real.commandLine(arguments);
    EXPECT_EQ(real.status, c.status);
    EXPECT_EQ(real.console.errors.size(), c.status == 0 ? 0u : 1u);
    // The failing case names no page, as a directory stands in its place and there are no contents
    // to compare.
    if (!c.page.empty()) {
      EXPECT_EQ(real.files.contents(c.page), c.pageWritten ? page : before);
    }
  }
}

}  // namespace
}  // namespace glimvor
