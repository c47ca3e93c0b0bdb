// The rules every file access keeps, played in two worlds: the in-memory twin
// and the real file system in a temporary directory. Each case is laid the same
// way in both and must come out the same; a case the real one cannot play
// (another owner without root, a refusal with root) is left out there. The
// swaps between a lookup and a use, which need the twin's hooks, stay at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "bulletin/web_page.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/recording_console.h"
#include "support/memory/process.h"
#include "platform/posix/system_clock.h"
#include "platform/text_mode.h"
#include "run/run.h"
#include "support/disk_files.h"
#include "support/file_world.h"
#include "support/memory_run.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;
using testing::FileWorld;
using testing::ReplaceStep;

const std::string kSecret = "root:$6$secret-hash:19000:0:99999:7:::\n";
const std::string kPasswd = "root:x:0:0::/root:/bin/sh\n";
const std::string& kSettings = testing::kExampleSettingsFile;
const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);
const std::string kRefusedLink = ", and only links of root or of the user running glimvor are followed";

// The bulletins of the BBS laid below, in 1995.
using testing::expectedBulletins;

// A BBS directory at the top: GLIMVOR.CFG and data/USERFILE.DAT, and etc/ with a
// file only root may read (where the world can give files to root).
void layBbs(FileWorld& world) {
  world.makeAs(world.canGiveAway() ? 0 : world.self());
  world.addFile("etc/shadow", kSecret, 0600);
  world.addFile("etc/passwd", kPasswd, 0644);
  world.makeAs(world.self());
  testing::layBbs(world);
}

// Lays what `make` lays as `owner`, then goes back to the running user.
void as(FileWorld& world, unsigned owner, const std::function<void()>& make) {
  world.makeAs(owner);
  make();
  world.makeAs(world.self());
}

// `name` removed and made again a link of `owner`'s to `target`.
void swappedForLink(FileWorld& world, unsigned owner, const std::string& name, const std::string& target) {
  world.remove(name);
  as(world, owner, [&] { world.addLink(name, target); });
}

using testing::topPath;

// `text` with {top}, {other} and {Other} (the other account's label) filled in.
std::string fill(const std::string& text, const FileWorld& world) {
  return testing::fill(text, {{"{top}", topPath(world)},
                              {"{other}", std::to_string(world.other())},
                              {"{Other}", world.userLabel(world.other())}});
}

using testing::MemoryRun;

// What a case needs of the world beyond laying files of the running user.
enum class Needs { Nothing, AnotherOwner, RootsFiles, Root, NotRoot };

bool playable(FileWorld& world, Needs needs) {
  switch (needs) {
    case Needs::Nothing: return true;
    case Needs::AnotherOwner: return world.canGiveAway();
    case Needs::RootsFiles: return world.canGiveAway() || world.root();
    case Needs::Root: return world.canGiveAway() && world.becomeRoot();
    case Needs::NotRoot: return !world.root();
  }
  return false;
}

// The parameter names the world: "Memory" or "Disk".
class FileRules : public testing::BothWorldsTest {
 protected:
  // A fresh world with the plain BBS laid, then what `lay` lays; null, and
  // the case `what` noted as left out, where this world cannot meet `needs`.
  std::unique_ptr<FileWorld> laidFor(const char* what, Needs needs, const std::function<void(FileWorld&)>& lay) const {
    auto world = freshWorld();
    if (!playable(*world, needs)) {
      leftOut(what);
      return nullptr;
    }
    layBbs(*world);
    lay(*world);
    return world;
  }
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, FileRules, testing::kBothWorlds, testing::worldName);

// The text of `name` read through the platform in text mode, or why not.
std::string textOf(platform::FileSystem& files, std::string_view name, std::size_t limit = 100000) {
  platform::OpenedInput opened = files.openForReading(name, {});
  if (opened.problem) return "<cannot open>";
  std::string text;
  if (platform::readTextMode(*opened.file, limit, text)) return "<read error>";
  return text;
}

TEST_P(FileRules, ReadsTextModeAndTellsWhatStandsUnderAName) {
  const auto world = freshWorld();
  world->addFile("GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n\x1A" "C:\\after the mark\r\n");
  std::string raw;
  for (int i = 0; i < 3000; ++i) raw += "line\r\n";
  world->addFile("long.txt", raw);
  world->addDirectory("DIRECTORY.CFG");
  world->addFifo("FIFO.CFG");
  platform::FileSystem& files = world->files();
  EXPECT_EQ(textOf(files, "GLIMVOR.CFG"), "Example BBS\nThe Sysop\n");
  EXPECT_EQ(textOf(files, "GLIMVOR.CFG", 5), "Examp");
  const std::string text = textOf(files, "long.txt");
  EXPECT_EQ(text.size(), 3000u * 5) << "read across pieces";
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(files.openForReading("MISSING.CFG", {}).problem.kind, platform::Problem::Kind::Missing);
  EXPECT_EQ(files.openForReading("DIRECTORY.CFG", {}).problem.kind, platform::Problem::Kind::NotRegularFile);
  EXPECT_EQ(files.openForReading("FIFO.CFG", {}).problem.kind, platform::Problem::Kind::NotRegularFile);
}

TEST_P(FileRules, FindsNamesTheWayDosDoes) {
  const auto world = freshWorld();
  world->addFile("GLIMVOR.CFG", "cfg");
  world->addFile("bbs/data/USERFILE.DAT", "users");
  world->addFile("both.txt", "lower");
  world->addFile("BOTH.TXT", "upper");
  world->addFile("odd\\name", "odd");
  const std::string top = topPath(*world);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GLIMVOR.CFG", "cfg"},
      {"glimvor.cfg", "cfg"},
      {"Glimvor.Cfg", "cfg"},
      {"BBS\\DATA\\userfile.dat", "users"},
      {"bbs/DATA\\UserFile.Dat", "users"},
      {"BBS\\\\DATA\\userfile.dat", "users"},
      {top + "\\BBS\\DATA\\userfile.dat", "users"},
      {top + "/bbs/./data/../data/USERFILE.DAT", "users"},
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
    EXPECT_EQ(textOf(world->files(), name), found);
  }
}

// A name matched without regard to case needs the directory's listing and a
// look at each entry that matches: when the system fails either, what stands
// under the name cannot be told, so the run fails with the system's reason
// and never calls the file missing. On the disk the kernel fails the call
// itself (the program runs under strace); the twin plans the same failure.
TEST_P(FileRules, AFailedListingOrLookupFailsTheRun) {
  struct Case {
    const char* what;
    std::string twinCall;                // the twin's walk call that fails
    std::vector<std::string> straceFault;  // the same failure in the kernel
    std::string error;
  };
  const std::vector<Case> cases = {
      {"getdents64 fails listing the run's directory for DATA", "list ",
       {"-e", "trace=getdents64", "-e", "inject=getdents64:error=EIO:when=1"},
       "glimvor: cannot read DATA\\userfile.dat: Input/output error (listing {listed}, to match the name without "
       "regard to case)"},
      {"the lookup of data, the one entry that matches DATA, fails", "look data",
       {"-P", "{top}/data", "-e", "trace=openat", "-e", "inject=openat:error=EIO:when=1"},
       "glimvor: cannot read DATA\\userfile.dat: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto world = freshWorld();
    layBbs(*world);
    int status = -1;
    std::string errors;
    if (platform::MemoryFileSystem* twin = world->twin()) {
      twin->failOperation(c.twinCall, std::make_error_code(std::errc::io_error));
      MemoryRun run;
      run.in(world->files());
      status = run.status;
      for (const std::string& line : run.console.errors) errors += line + "\n";
    } else {
      if (!testing::haveTool("strace")) GTEST_SKIP() << "strace is missing";
      std::vector<std::string> arguments = {"-f", "-o", "/dev/null"};
      for (const std::string& fault : c.straceFault) arguments.push_back(fill(fault, *world));
      arguments.push_back(GLIMVOR_BINARY);
      const testing::ProgramRun run = testing::runCommand(testing::straceCommand(arguments), *world->top());
      status = run.exitStatus;
      errors = run.errors;
    }
    EXPECT_EQ(status, 1);
    // The twin's run directory shows as ".", the disk's from the top.
    const std::string listed = world->twin() ? "." : topPath(*world);
    EXPECT_EQ(errors, testing::fill(c.error, {{"{listed}", listed}}) + "\n");
    EXPECT_EQ(world->contents(kAns), std::nullopt) << "no bulletin for a census not taken";
  }
}

TEST_P(FileRules, TheDryRunNamesTheFilesItFoundAndWhatItCounted) {
  const auto world = freshWorld();
  world->addFile("glimvor.cfg", kSettings);
  world->addFile("data/USERFILE.DAT", testing::makeUserFile({"01-01-70", "", "12-25-60"}) + "1234567");
  MemoryRun run;
  run::RunOptions dryRun;
  dryRun.dryRun = true;
  run.in(world->files(), dryRun);
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = run.printedLines();
  ASSERT_GE(lines.size(), 9u) << run.console.printed;
  const std::vector<std::string> inputs(lines.begin() + 3, lines.begin() + 9);
  EXPECT_EQ(inputs, (std::vector<std::string>{
                        "Configuration:   glimvor.cfg (for GLIMVOR.CFG)",
                        "Data directory:  DATA\\",
                        "User file:       data/USERFILE.DAT (for DATA\\userfile.dat)",
                        "Records counted: 3",
                        "Undated records: 1 (no two-digit birth year; counted all the same)",
                        "Bytes left over: 7 (after the last whole 393-byte record)",
                    }));
  EXPECT_EQ(run.console.errors,
            std::vector<std::string>{"glimvor: warning: DATA\\userfile.dat does not look like a user file: 7 bytes "
                                     "follow its last whole record; is it a user file of 393-byte records?"});
}

// A file of another kind replaces no bulletin, in the run or the dry run;
// each sign alone is seen in real user files, which are counted, warned of.
TEST_P(FileRules, AFileOfAnotherKindNeverReplacesTheBulletins) {
  const std::vector<std::string> dated = {"01-01-70", "01-01-85", "12-25-60"};
  std::string padded = testing::makeUserFile(dated);
  padded.resize((padded.size() / 512 + 1) * 512, '\x1a');
  struct Case {
    const char* what;
    std::string users;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"400-byte records", testing::recordsOfSize(400, std::vector<std::string>(250, "01-01-70")), true},
      {"a text file", testing::textLines(20000), true},
      {"400-byte records that end on a whole 393-byte one",
       testing::recordsOfSize(400, std::vector<std::string>(393, "01-01-70")), false},
      {"a board that never asked for birth dates", testing::makeUserFile({"", "", "", ""}), false},
      {"a last record cut short", testing::makeUserFile(dated) + std::string(100, 'x'), false},
      {"padded with ^Z to a whole sector", padded, false},
      {"under 393 bytes", testing::textLines(392), false},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dryRun ? ", dry run" : ""));
      const auto world = freshWorld();
      testing::layBbs(*world, {.users = c.users});
      world->addFile(kAns, "old ANSI");
      world->addFile(kAsc, "old plain");
      MemoryRun run(false);
      run.in(world->files(), {.names = {}, .dryRun = dryRun});
      EXPECT_EQ(run.status, c.refused ? 1 : 0);
      ASSERT_EQ(run.console.errors.size(), 1u);
      EXPECT_TRUE(run.console.errors[0].starts_with(c.refused ? "glimvor: refused DATA\\userfile.dat: "
                                                              : "glimvor: warning: DATA\\userfile.dat "))
          << run.console.errors[0];
      const bool replaced = !c.refused && !dryRun;
      EXPECT_EQ(world->contents(kAns) == "old ANSI", !replaced);
      EXPECT_EQ(world->contents(kAsc) == "old plain", !replaced);
      EXPECT_EQ(world->namesIn(""), (std::set<std::string>{"GLIMVOR.CFG", "data", kAns, kAsc}));
      if (dryRun) {
        EXPECT_EQ(run.console.printed.empty(), c.refused) << "the report, or the refusal alone";
      }
    }
  }
}

// A configuration of fewer than three lines leaves the data directory
// unset; when the user file is then not found, the line says so and where
// it was looked for. A directory without any configuration runs as designed,
// and only those who watch (a terminal, -v, -n) are told.
TEST_P(FileRules, AConfigurationThatSaysTooLittleIsNamed) {
  const std::string missing = "glimvor: cannot read userfile.dat: No such file or directory";
  const std::string lookedIn = "; without line 3, the data directory, the user file was looked for in /srv/bbs";
  const std::string notice = "glimvor: no GLIMVOR.CFG in /srv/bbs: the bulletins carry no BBS or sysop name";
  const testing::SampleBbs sample = testing::makeSampleBbs();
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // none: no GLIMVOR.CFG
    std::string userFile;                 // where the user file lies
    bool screen;
    std::string options;  // of -q, -v and -n
    int status;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"the sysop's line left out", "Memory BBS\r\nDATA\\\r\n", "data/USERFILE.DAT", true, "", 1,
       {missing + "; GLIMVOR.CFG has 2 lines" + lookedIn}},
      {"the BBS's name alone", "Memory BBS\r\n", "data/USERFILE.DAT", false, "", 1,
       {missing + "; GLIMVOR.CFG has 1 line" + lookedIn}},
      {"an empty configuration", "", "data/USERFILE.DAT", false, "", 1,
       {missing + "; GLIMVOR.CFG is empty" + lookedIn}},
      {"two lines and the user file beside them", "Memory BBS\r\nThe Sysop\r\n", "userfile.dat", true, "", 0, {}},
      {"an empty third line is the current directory", "Memory BBS\r\nThe Sysop\r\n\r\n", "userfile.dat", true, "", 0,
       {}},
      {"an empty third line, the user file elsewhere", "Memory BBS\r\nThe Sysop\r\n\r\n", "data/USERFILE.DAT",
       false, "", 1, {missing}},
      {"the sample BBS", sample.settingsFile, "data/USERFILE.DAT", true, "v", 0, {}},
      {"no configuration, on a terminal", std::nullopt, "userfile.dat", true, "", 0, {notice}},
      {"no configuration, -q on a terminal", std::nullopt, "userfile.dat", true, "q", 0, {}},
      {"no configuration, off a terminal", std::nullopt, "userfile.dat", false, "", 0, {}},
      {"no configuration, off a terminal with -v", std::nullopt, "userfile.dat", false, "v", 0, {notice}},
      {"no configuration, a dry run", std::nullopt, "userfile.dat", false, "n", 0, {notice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto world = freshWorld();
    if (c.settings) world->addFile("GLIMVOR.CFG", *c.settings);
    world->addFile(c.userFile, sample.userFile);
    MemoryRun run(c.screen, testing::kSampleYear);
    if (c.options.find('q') != std::string::npos) run.console.silence();
    run.in(world->files(), {.names = {},
                            .dryRun = c.options.find('n') != std::string::npos,
                            .verbose = c.options.find('v') != std::string::npos});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.errors, c.errors);
  }
}

// What a run of the whole program told: its exit status, and its standard
// output and standard error in lines.
struct Told {
  int status = -1;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
};

// An account that is neither root nor the other one, for the built program
// to run as under setpriv.
constexpr unsigned kNobody = 65534;

// The bulletins of the BBS that layBbs lays, as a run in `year` writes them.
bulletin::BulletinPair bulletinsIn(int year) {
  MemoryFileSystem files;
  files.addFile("users", testing::threeUsers());
  const platform::OpenedInput opened = files.openForReading("users", {});
  const census::AgeCensus census = census::scanUserFile(*opened.file, year, [](std::int32_t) {}).census;
  return bulletin::composeBulletins(census::parseSettings(kSettings), census);
}

// Who runs the program where a case needs an account that is not root.
unsigned runner(const FileWorld& world) { return world.root() && world.top() ? kNobody : world.self(); }

// The program given `arguments` over `world`: the twin's run as its running
// user, or the built program in the top directory on disk; `notRoot` runs it as
// the runner there where this test is root.
Told runOver(FileWorld& world, std::vector<std::string> arguments, bool notRoot) {
  if (!world.top()) {
    MemoryRun run(false);
    run.process.files = world.twin();
    run.commandLineIn(world.files(), std::vector<std::string_view>(arguments.begin(), arguments.end()));
    return {run.status, run.printedLines(), run.console.errors};
  }
  std::vector<std::string> argv = {GLIMVOR_BINARY};
  if (notRoot && world.root()) {
    const std::string id = std::to_string(runner(world));
    argv.insert(argv.begin(), {"setpriv", "--reuid", id, "--regid", id, "--clear-groups"});
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const testing::ProgramRun run = testing::runCommand(argv, *world.top());
  return {run.exitStatus, testing::splitLines(run.output), testing::splitLines(run.errors)};
}

// The dry run's fate for each bulletin, then the real run over the same
// files: what the forecast said is what the run does. A fate is "replace",
// "create", "leave alone" or the failure line after "fail: ".
TEST_P(FileRules, TheDryRunForetellsWhatTheRunThenDoes) {
  struct Case {
    const char* what;
    std::function<std::string(FileWorld&)> lay;  // why this world cannot lay it, or ""
    bool notRoot;                         // the run needs an account that is not root
    std::string base;                     // -b, or "" for the bulletins' own names
    std::vector<std::string> fates;       // the ANSI bulletin's, the plain one's
  };
  const std::vector<Case> cases = {
      {"old bulletins",
       [](FileWorld& world) {
         world.addFile(kAns, "old");
         world.addFile(kAsc, "old");
         return "";
       },
       false, "", {"replace", "replace"}},
      {"no bulletins yet", [](FileWorld&) { return ""; }, false, "", {"create", "create"}},
      {"a read-only bulletin",
       [](FileWorld& world) {
         world.addFile(kAns, "old");
         world.addFile(kAsc, "kept", 0444);
         return "";
       },
       false, "", {"replace", "leave alone"}},
      {"a directory that refuses new files",
       [](FileWorld& world) {
         world.addFile("pub/BULL.ASC", "old");
         world.setMode("pub", 0555);
         return "";
       },
       true, "pub/BULL",
       {"glimvor: cannot write pub/BULL.ANS: Permission denied",
        "glimvor: cannot write pub/BULL.ASC: Permission denied"}},
      // Anyone may put a new file in a sticky directory, but only root and the
      // owners of the directory or of the file may rename over it.
      {"a sticky directory others can write, with a bulletin of another account",
       [](FileWorld& world) {
         if (!world.canGiveAway()) return "only root gives a file to another account";
         as(world, 0, [&] { world.addDirectory("pub", 01777); });
         as(world, world.other(), [&] { world.addFile("pub/BULL.ANS", "theirs", 0666); });
         return "";
       },
       true, "pub/BULL", {"glimvor: cannot write pub/BULL.ANS: Operation not permitted", "create"}},
      {"a sticky directory others can write, with a bulletin of the running account",
       [](FileWorld& world) {
         if (!world.canGiveAway()) return "only root makes a directory of root's";
         as(world, 0, [&] { world.addDirectory("pub", 01777); });
         as(world, runner(world), [&] { world.addFile("pub/BULL.ANS", "mine", 0644); });
         return "";
       },
       true, "pub/BULL", {"replace", "create"}},
      {"a read-only mount",
       [](FileWorld& world) {
         world.addFile("pub/BULL.ANS", "old");
         return world.mountReadOnly("pub") ? "" : "only root mounts";
       },
       false, "pub/BULL",
       {"glimvor: cannot write pub/BULL.ANS: Read-only file system",
        "glimvor: cannot write pub/BULL.ASC: Read-only file system"}},
  };
  // The built program on disk reads the system's clock, the twin's run 1995.
  const bulletin::BulletinPair expected = bulletinsIn(inMemory() ? 1995 : platform::SystemClock().currentYear());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto world = freshWorld();
    layBbs(*world);
    world->setMode("", 0755);  // for nobody to walk into on disk
    if (const std::string why = c.lay(*world); !why.empty()) {
      leftOut(std::string(c.what) + " (" + world->name() + "): " + why);
      continue;
    }
    if (c.notRoot && world->root() && !testing::haveTool("setpriv")) {
      leftOut(std::string(c.what) + ": setpriv is missing");
      continue;
    }
    std::vector<std::string> options;
    if (!c.base.empty()) options = {"-b", c.base};
    const std::string directory = c.base.empty() ? "" : "pub";
    const std::string prefix = c.base.empty() ? "" : "pub/";
    const std::string stem = c.base.empty() ? "GLIMVORS" : c.base;
    const std::vector<std::string> names = {stem + ".ANS", stem + ".ASC"};
    options.insert(options.begin(), "-qn");
    const Told dry = runOver(*world, options, c.notRoot);
    options.front() = "-q";
    const std::optional<std::string> before[] = {world->contents(names[0]), world->contents(names[1])};
    const std::set<std::string> namesBefore = world->namesIn(directory);
    const Told real = runOver(*world, options, c.notRoot);

    ASSERT_GE(dry.printed.size(), 2u) << (dry.errors.empty() ? "" : dry.errors.front());
    EXPECT_EQ(dry.errors, std::vector<std::string>{});
    std::vector<std::string> failures;
    std::set<std::string> namesAfter = namesBefore;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string& fate = c.fates[i];
      const std::string& told = dry.printed[dry.printed.size() - 2 + i];
      SCOPED_TRACE(told);
      const bool fails = fate.starts_with("glimvor: ");
      EXPECT_TRUE(told.starts_with(names[i] + ": " + (fails ? "fail: " + fate : fate + " ")));
      if (fails) failures.push_back(fate);
      if (fails || fate == "leave alone") {
        EXPECT_EQ(world->contents(names[i]), before[i]) << "left as it was";
      } else {
        EXPECT_EQ(before[i].has_value(), fate == "replace");
        EXPECT_EQ(world->contents(names[i]), i == 0 ? expected.ansi() : expected.plain());
        namesAfter.insert(names[i].substr(prefix.size()));
      }
    }
    // Each line as the fate begins it; what follows (who and how) is the denials' own test.
    ASSERT_EQ(real.errors.size(), failures.size());
    for (std::size_t i = 0; i < failures.size(); ++i) {
      EXPECT_TRUE(real.errors[i].starts_with(failures[i])) << real.errors[i];
    }
    EXPECT_EQ(dry.status, failures.empty() ? 0 : 1);
    EXPECT_EQ(real.status, dry.status);
    EXPECT_EQ(world->namesIn(directory), namesAfter) << "no temporary left";
  }
}

TEST_P(FileRules, OpensBinaryFilesUnchangedAndReadOnly) {
  const auto world = freshWorld();
  const std::string bytes("a\r\n\x1A\0b", 6);
  world->addFile("USERFILE.DAT", bytes, 0444);
  const platform::OpenedInput opened = world->files().openForReading("userfile.dat", {});
  ASSERT_NE(opened.file, nullptr);
  std::vector<unsigned char> buffer(100);
  const platform::ReadResult got = opened.file->read(buffer);
  EXPECT_EQ(got.bytes, bytes.size());
  EXPECT_FALSE(got.error);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), bytes);
  EXPECT_EQ(opened.file->read(buffer).bytes, 0u);
  EXPECT_TRUE(opened.file->unchangedSinceOpen());
  EXPECT_EQ(world->contents("USERFILE.DAT"), bytes);
  EXPECT_EQ(world->modeOf("USERFILE.DAT"), 0444u);
}

TEST_P(FileRules, ReadsNoMoreThanTheSizeAtOpenAndNoticesAChange) {
  const auto world = freshWorld();
  world->addFile("USERFILE.DAT", "0123456789");
  std::vector<unsigned char> buffer(100);
  {
    const platform::OpenedInput grown = world->files().openForReading("USERFILE.DAT", {});
    ASSERT_NE(grown.file, nullptr);
    world->rewrite("USERFILE.DAT", "0123456789abcdef");
    EXPECT_EQ(grown.file->read(buffer).bytes, 10u);
    EXPECT_FALSE(grown.file->unchangedSinceOpen());
  }
  const platform::OpenedInput shrunk = world->files().openForReading("USERFILE.DAT", {});
  ASSERT_NE(shrunk.file, nullptr);
  world->rewrite("USERFILE.DAT", "0123");
  EXPECT_EQ(shrunk.file->read(buffer).bytes, 4u);
  EXPECT_FALSE(shrunk.file->unchangedSinceOpen());
}

TEST_P(FileRules, TellsHowLongAgoAFileWasModified) {
  const auto world = freshWorld();
  world->addFile("USERFILE.DAT", "dated an hour back");
  const platform::OpenedInput old = world->files().openForReading("USERFILE.DAT", {});
  ASSERT_NE(old.file, nullptr);
  EXPECT_GT(old.file->sinceModified(), std::chrono::minutes(59));
  EXPECT_LT(old.file->sinceModified(), std::chrono::minutes(61));
  world->rewrite("USERFILE.DAT", "");  // a writer starting a rewrite
  const std::chrono::nanoseconds now = old.file->sinceModified();
  EXPECT_GE(now, std::chrono::nanoseconds(0));
  EXPECT_LT(now, std::chrono::seconds(5));
}

TEST_P(FileRules, AnUnreadableFileCannotBeOpened) {
  const auto world = freshWorld();
  if (world->root()) GTEST_SKIP() << "root reads every file";
  world->addFile("USERFILE.DAT", "x", 0);
  const platform::OpenedInput opened = world->files().openForReading("USERFILE.DAT", {});
  EXPECT_EQ(opened.problem.kind, platform::Problem::Kind::Failed);
  EXPECT_EQ(opened.problem.error, std::errc::permission_denied);
  // What refused it, for the sysop: the file's own owner and mode.
  const auto* file = std::get_if<platform::DeniedFile>(&opened.problem.detail);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->owner.id, world->self());
  EXPECT_EQ(file->owner.label, world->userLabel(world->self()));
  EXPECT_EQ(file->mode, 0u);
}

bool anyOutputHolds(const FileWorld& world, const MemoryRun& run, const std::string& text) {
  const auto holds = [&](const std::optional<std::string>& bytes) { return bytes && bytes->find(text) != std::string::npos; };
  const bool inErrors = std::any_of(run.console.errors.begin(), run.console.errors.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; });
  return holds(world.contents(kAns)) || holds(world.contents(kAsc)) || run.console.output.find(text) != std::string::npos ||
         inErrors;
}

struct AttackCase {
  const char* what;
  Needs needs;
  std::function<void(FileWorld&)> lay;  // after the plain BBS is laid
  int status;
  std::vector<std::string> errors;  // with the fields of fill()
  bool bulletinsWritten;            // both, as the run's own
};

std::vector<AttackCase> attackCases() {
  return {
      {"the plain BBS", Needs::Nothing, [](FileWorld&) {}, 0, {}, true},
      {"the configuration a link of another user's", Needs::AnotherOwner,
       [](FileWorld& w) { swappedForLink(w, w.other(), "GLIMVOR.CFG", w.absolute("etc/shadow")); },
       1, {"glimvor: refused GLIMVOR.CFG: the symbolic link GLIMVOR.CFG belongs to {Other}" + kRefusedLink}, false},
      {"the configuration a link of the directory owner's, run as root", Needs::Root,
       [](FileWorld& w) {
         w.setOwner("", w.other());
         swappedForLink(w, w.other(), "GLIMVOR.CFG", w.absolute("etc/shadow"));
       },
       1,
       {"glimvor: refused GLIMVOR.CFG: the symbolic link GLIMVOR.CFG is not followed, since {Other} can write . (it "
        "belongs to that user) and could have put it there; put the file itself in its place, or take away that "
        "write access"},
       false},
      {"the configuration a link of root's", Needs::RootsFiles,
       [](FileWorld& w) {
         w.addFile("etc/glimvor.cfg", kSettings);
         swappedForLink(w, 0, "GLIMVOR.CFG", "etc/glimvor.cfg");
       },
       0, {}, true},
      {"the configuration a link of the running user's", Needs::Nothing,
       [](FileWorld& w) {
         w.addFile("conf/mine.cfg", kSettings);
         swappedForLink(w, w.self(), "GLIMVOR.CFG", "conf/mine.cfg");
       },
       0, {}, true},
      {"the data directory a link of another user's, found without regard to case", Needs::AnotherOwner,
       [](FileWorld& w) { swappedForLink(w, w.other(), "data", w.absolute("etc")); },
       1, {"glimvor: refused DATA\\userfile.dat: the symbolic link data belongs to {Other}" + kRefusedLink}, false},
      {"the user file a link of another user's", Needs::AnotherOwner,
       [](FileWorld& w) { swappedForLink(w, w.other(), "data/USERFILE.DAT", w.absolute("etc/shadow")); },
       1,
       {"glimvor: refused DATA\\userfile.dat: the symbolic link data/USERFILE.DAT belongs to {Other}" + kRefusedLink},
       false},
      {"a trusted link that leads on to an untrusted one", Needs::AnotherOwner,
       [](FileWorld& w) {
         swappedForLink(w, w.self(), "data/USERFILE.DAT", w.absolute("spool/users"));
         as(w, w.other(), [&] { w.addLink("spool/users", w.absolute("etc/shadow")); });
       },
       1,
       {"glimvor: refused DATA\\userfile.dat: the symbolic link {top}/spool/users is not followed, since {Other} can "
        "write {top}/spool (it belongs to that user) and could have put it there; put the file itself in its place, "
        "or take away that write access"},
       false},
      {"the user file a FIFO", Needs::Nothing,
       [](FileWorld& w) {
         w.remove("data/USERFILE.DAT");
         w.addFifo("data/USERFILE.DAT");
       },
       1, {"glimvor: refused DATA\\userfile.dat: not a regular file; put the file itself under the name"}, false},
      {"the configuration a special file", Needs::Nothing,
       [](FileWorld& w) {
         w.remove("GLIMVOR.CFG");
         w.addFifo("GLIMVOR.CFG");
       },
       1, {"glimvor: refused GLIMVOR.CFG: not a regular file; put the file itself under the name"}, false},
      {"the user file a loop of links", Needs::Nothing,
       [](FileWorld& w) { swappedForLink(w, w.self(), "data/USERFILE.DAT", "USERFILE.DAT"); },
       1, {"glimvor: cannot read DATA\\userfile.dat: Too many levels of symbolic links"}, false},
  };
}

TEST_P(FileRules, AttacksThroughLinksAndSpecialFiles) {
  for (const AttackCase& c : attackCases()) {
    SCOPED_TRACE(c.what);
    const auto world = laidFor(c.what, c.needs, c.lay);
    if (!world) continue;
    MemoryRun run;
    run.in(world->files());
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> errors;
    for (const std::string& line : c.errors) errors.push_back(fill(line, *world));
    EXPECT_EQ(run.console.errors, errors);
    EXPECT_EQ(world->contents(kAns).has_value(), c.bulletinsWritten);
    EXPECT_EQ(world->contents(kAsc).has_value(), c.bulletinsWritten);
    if (!c.bulletinsWritten) {
      EXPECT_EQ(run.console.output, "") << "a refused input stops the run before the screen";
    }
    EXPECT_FALSE(anyOutputHolds(*world, run, "secret")) << "nothing of a file only root may read gets out";
    if (c.bulletinsWritten) {
      EXPECT_EQ(world->contents(kAsc), expectedBulletins().plain());
    }
    EXPECT_EQ(world->contents("etc/shadow"), kSecret);
  }
}

// A bulletin name that leads where the run must not write fails that bulletin
// alone: the far file stays whole, the other bulletin is written.
TEST_P(FileRules, BulletinNamesThatLeadElsewhere) {
  struct Case {
    const char* what;
    Needs needs;
    std::function<void(FileWorld&)> lay;
    std::string failed;  // the one error line, or its start when it ends in ": "
  };
  const std::vector<Case> cases = {
      {"GLIMVORS.ASC a link of another user's to a root-only file", Needs::AnotherOwner,
       [](FileWorld& w) { as(w, w.other(), [&] { w.addLink(kAsc, w.absolute("etc/shadow")); }); },
       "glimvor: cannot write GLIMVORS.ASC: the symbolic link GLIMVORS.ASC belongs to {Other}" + kRefusedLink},
      {"a lowercase glimvors.asc link is found and refused all the same", Needs::AnotherOwner,
       [](FileWorld& w) { as(w, w.other(), [&] { w.addLink("glimvors.asc", w.absolute("etc/passwd")); }); },
       "glimvor: cannot write GLIMVORS.ASC: the symbolic link glimvors.asc belongs to {Other}" + kRefusedLink},
      {"GLIMVORS.ASC a directory", Needs::Nothing, [](FileWorld& w) { w.addDirectory(kAsc); },
       "glimvor: cannot write GLIMVORS.ASC: not a regular file; remove what stands under the name, "
             "or name the bulletins otherwise with -b"},
      {"GLIMVORS.ASC a FIFO", Needs::Nothing, [](FileWorld& w) { w.addFifo(kAsc); },
       "glimvor: cannot write GLIMVORS.ASC: not a regular file; remove what stands under the name, "
             "or name the bulletins otherwise with -b"},
      {"GLIMVORS.ANS a link to itself", Needs::Nothing, [](FileWorld& w) { w.addLink(kAns, kAns); },
       "glimvor: cannot write GLIMVORS.ANS: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto world = laidFor(c.what, c.needs, c.lay);
    if (!world) continue;
    const std::set<std::string> before = world->namesIn("");
    const std::string written = c.failed.find(kAsc) != std::string::npos ? kAns : kAsc;
    MemoryRun run;
    run.in(world->files());
    EXPECT_EQ(run.status, 1);
    const std::string failed = fill(c.failed, *world);
    ASSERT_EQ(run.console.errors.size(), 1u);
    if (failed.ends_with(": ")) {
      EXPECT_EQ(run.console.errors[0].rfind(failed, 0), 0u) << run.console.errors[0];
    } else {
      EXPECT_EQ(run.console.errors[0], failed);
    }
    const bulletin::BulletinPair fresh = expectedBulletins();
    EXPECT_EQ(world->contents(written), written == kAns ? fresh.ansi() : fresh.plain());
    EXPECT_EQ(world->contents("etc/shadow"), kSecret);
    EXPECT_EQ(world->contents("etc/passwd"), kPasswd);
    std::set<std::string> after = world->namesIn("");
    after.erase(written);
    EXPECT_EQ(after, before) << "nothing else created, nothing left behind";
    EXPECT_EQ(world->namesIn("etc"), (std::set<std::string>{"passwd", "shadow"}));
  }
}

TEST_P(FileRules, ATrustedBulletinLinkHasItsTargetReplacedAndStays) {
  const auto world = freshWorld();
  layBbs(*world);
  world->addFile("display/age.ans", std::string(4000, 'x'));
  world->addLink(kAns, "display/age.ans");
  world->addLink(kAsc, "display/new.asc");  // dangling: the target is the new bulletin
  MemoryRun run;
  run.in(world->files());
  EXPECT_EQ(run.status, 0);
  const bulletin::BulletinPair expected = expectedBulletins();
  EXPECT_EQ(world->contents("display/age.ans"), expected.ansi());
  EXPECT_EQ(world->contents("display/new.asc"), expected.plain());
  EXPECT_EQ(world->contents(kAns), std::nullopt) << "the link itself stays a link";
  EXPECT_EQ(world->contents(kAsc), std::nullopt);
  EXPECT_EQ(world->namesIn(""), (std::set<std::string>{"GLIMVOR.CFG", "data", "etc", "display", kAns, kAsc}));
  EXPECT_EQ(world->namesIn("display"), (std::set<std::string>{"age.ans", "new.asc"}));
}

// --html: the web page meets every rule the two bulletins meet.
TEST_P(FileRules, TheWebPageIsWrittenByTheBulletinsRules) {
  const bulletin::BulletinPair bulletins = expectedBulletins();
  const std::string page =
      bulletin::webPage(bulletins, census::parseSettings(kSettings), testing::kThreeUsersIn1995, platform::FixedClock::timeIn(1995));
  const std::string kHtm(bulletin::kPageName);
  struct Case {
    const char* what;
    Needs needs;
    std::function<void(FileWorld&)> lay;
    std::string written;  // where the page must be afterwards, or empty
    std::string failed;   // the one error line, if any
    bool kept = false;    // the page laid under GLIMVORS.HTM stays as it was
  };
  const std::vector<Case> cases = {
      {"a new page", Needs::Nothing, [](FileWorld&) {}, kHtm, ""},
      {"an old glimvors.htm, replaced under its own name", Needs::Nothing,
       [](FileWorld& w) { w.addFile("glimvors.htm", std::string(9000, 'x')); }, "glimvors.htm", ""},
      {"a trusted link to the web site's directory", Needs::Nothing,
       [kHtm](FileWorld& w) {
         w.addDirectory("www");
         w.addLink(kHtm, "www/ages.html");
       },
       "www/ages.html", ""},
      {"a read-only page, left alone", Needs::Nothing, [kHtm](FileWorld& w) { w.addFile(kHtm, "kept", 0444); }, "",
       "", true},
      {"another user's link", Needs::AnotherOwner,
       [kHtm](FileWorld& w) { as(w, w.other(), [&] { w.addLink(kHtm, w.absolute("etc/passwd")); }); }, "",
       "glimvor: cannot write GLIMVORS.HTM: the symbolic link GLIMVORS.HTM belongs to {Other}" + kRefusedLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto world = laidFor(c.what, c.needs, c.lay);
    if (!world) continue;
    run::RunOptions withPage;
    withPage.page = true;
    MemoryRun run;
    run.in(world->files(), withPage);
    EXPECT_EQ(run.status, c.failed.empty() ? 0 : 1);
    EXPECT_EQ(run.console.errors,
              c.failed.empty() ? std::vector<std::string>{} : std::vector<std::string>{fill(c.failed, *world)});
    if (!c.written.empty()) {
      EXPECT_EQ(world->contents(c.written), page);
    }
    if (c.kept) {
      EXPECT_EQ(world->contents(kHtm), "kept");
    }
    EXPECT_EQ(world->contents(kAsc), bulletins.plain()) << "the bulletins as in any run";
    EXPECT_EQ(world->contents("etc/passwd"), kPasswd);
  }
  const auto world = freshWorld();
  layBbs(*world);
  MemoryRun run;
  run.in(world->files());
  EXPECT_EQ(world->namesIn(""), (std::set<std::string>{"GLIMVOR.CFG", "data", "etc", kAns, kAsc}))
      << "no page unless asked for";
}

// Each step of replacing a bulletin failing in turn, with old bulletins and
// without: the run says which bulletin failed, that bulletin is whole (old,
// or new where only the directory sync after the rename failed), the other is
// new, and no temporary is left. A refusal of the new file is told the same way.
TEST_P(FileRules, EachStepFailingLosesNothing) {
  const bulletin::BulletinPair fresh = expectedBulletins();
  const std::error_code io = std::make_error_code(std::errc::io_error);
  const std::error_code refused = std::make_error_code(std::errc::permission_denied);
  struct Case {
    ReplaceStep step;
    const char* stepName;
    std::error_code error;
  };
  const std::vector<Case> cases = {
      {ReplaceStep::Create, "create", io},   {ReplaceStep::Write, "write", io},
      {ReplaceStep::Sync, "sync", io},       {ReplaceStep::Rename, "rename", io},
      {ReplaceStep::SyncDirectory, "sync-directory", io}, {ReplaceStep::Create, "create, refused", refused},
  };
  const std::string oldAns(5000, 'A');
  const std::string oldAsc = "old plain bulletin\r\n";
  for (const bool oldOnes : {true, false}) {
    for (const std::string& bulletin : {kAns, kAsc}) {
      for (const Case& c : cases) {
        const std::string what = bulletin + ", " + c.stepName + (oldOnes ? ", old bulletins" : ", no old bulletins");
        SCOPED_TRACE(what);
        const auto world = freshWorld();
        layBbs(*world);
        if (oldOnes) {
          world->addFile(kAns, oldAns);
          world->addFile(kAsc, oldAsc);
        }
        if (!world->failStep(c.step, bulletin, c.error)) {
          leftOut(what);
          continue;
        }
        MemoryRun run;
        run.in(world->files());
        const bool ansFailed = bulletin == kAns;
        const bool newInPlace = c.step == ReplaceStep::SyncDirectory;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console.errors, std::vector<std::string>{"glimvor: cannot write " + bulletin + ": " + c.error.message()});
        const std::string& newBytes = ansFailed ? fresh.ansi() : fresh.plain();
        const std::optional<std::string> old = oldOnes ? std::optional(ansFailed ? oldAns : oldAsc) : std::nullopt;
        EXPECT_EQ(world->contents(bulletin), newInPlace ? std::optional(newBytes) : old);
        EXPECT_EQ(world->contents(ansFailed ? kAsc : kAns), ansFailed ? fresh.plain() : fresh.ansi());
        std::set<std::string> names = {"GLIMVOR.CFG", "data", "etc", ansFailed ? kAsc : kAns};
        if (old || newInPlace) names.insert(bulletin);
        EXPECT_EQ(world->namesIn(""), names) << "no temporary left";
        if (const MemoryFileSystem* twin = world->twin()) {
          const bool temporaryMade = c.step != ReplaceStep::Create;
          const std::string temporary = bulletin + (ansFailed ? ".tmp-1" : ".tmp-2");
          const bool removed = std::find(twin->operations.begin(), twin->operations.end(), "remove " + temporary) !=
                               twin->operations.end();
          EXPECT_EQ(removed, temporaryMade && !newInPlace);
        }
      }
    }
  }
}

// On the disk, the steps after the temporary has a name fail in the kernel
// itself: the program runs under strace, which fails the chosen call. A run
// makes, per bulletin, the ANSI one first: fsync of the file, linkat (one or,
// where the descriptor's own link is refused, two), renameat, fsync of the
// directory. The one line names the bulletin; it is whole (old, or new where only
// the directory sync failed), the other is new, and no temporary is left.
TEST(FileRulesOnDisk, EachStepAfterTheTemporaryIsNamedFailingInTheKernel) {
  if (!testing::haveTool("strace")) GTEST_SKIP() << "strace is missing";
  const auto runIn = [](const FileWorld& world, const std::string& traceFile, const std::vector<std::string>& strace) {
    std::vector<std::string> arguments = {"-f", "-o", traceFile};
    arguments.insert(arguments.end(), strace.begin(), strace.end());
    arguments.push_back(GLIMVOR_BINARY);
    return testing::runCommand(testing::straceCommand(arguments), *world.top());
  };
  // A run that fails nothing: the bulletins every run below makes, and how
  // many linkat calls give the ANSI one its name.
  const auto good = testing::makeDiskWorld();
  layBbs(*good);
  const testing::TempDirectory traceDir;
  const testing::ProgramRun goodRun = runIn(*good, traceDir / "trace", {"-e", "trace=linkat"});
  ASSERT_EQ(goodRun.exitStatus, 0) << goodRun.errors;
  const std::string trace = testing::readFile(traceDir / "trace");
  std::size_t links = 0;
  for (std::size_t at = trace.find("linkat("); at != std::string::npos; at = trace.find("linkat(", at + 1)) ++links;
  ASSERT_TRUE(links == 2 || links == 4) << trace;
  const std::string ascFirstLink = std::to_string(links / 2 + 1);
  const std::map<std::string, std::string> fresh = {{kAns, *good->contents(kAns)}, {kAsc, *good->contents(kAsc)}};

  struct Case {
    std::string bulletin;
    const char* step;
    std::string inject;  // the call, and which of its calls fail
    bool newInPlace;
  };
  const std::vector<Case> cases = {
      {kAns, "sync", "fsync:when=1", false},
      {kAns, "link", "linkat:when=1..2", false},  // the second way fails too
      {kAns, "rename", "rename:when=1", false},
      {kAns, "sync-directory", "fsync:when=2", true},
      {kAsc, "sync", "fsync:when=3", false},
      {kAsc, "link", "linkat:when=" + ascFirstLink + "+", false},
      {kAsc, "rename", "rename:when=2", false},
      {kAsc, "sync-directory", "fsync:when=4", true},
  };
  const std::string oldAns(5000, 'A');
  const std::string oldAsc = "old plain bulletin\r\n";
  for (const bool oldOnes : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bulletin + ", " + c.step + (oldOnes ? ", old bulletins" : ", no old bulletins"));
      const auto world = testing::makeDiskWorld();
      layBbs(*world);
      if (oldOnes) {
        world->addFile(kAns, oldAns);
        world->addFile(kAsc, oldAsc);
      }
      // An old bulletin is renamed over; a new one is put in place by
      // renameat2, which replaces nothing that came meanwhile.
      std::string call = c.inject.substr(0, c.inject.find(':'));
      if (call == "rename") call = oldOnes ? "renameat" : "renameat2";
      const std::string when = c.inject.substr(c.inject.find(':'));
      const testing::ProgramRun run =
          runIn(*world, "/dev/null", {"-e", "trace=" + call, "-e", "inject=" + call + ":error=EIO" + when});
      const bool ansFailed = c.bulletin == kAns;
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.errors, "glimvor: cannot write " + c.bulletin + ": Input/output error\n");
      const std::optional<std::string> old = oldOnes ? std::optional(ansFailed ? oldAns : oldAsc) : std::nullopt;
      EXPECT_EQ(world->contents(c.bulletin), c.newInPlace ? std::optional(fresh.at(c.bulletin)) : old);
      const std::string& other = ansFailed ? kAsc : kAns;
      EXPECT_EQ(world->contents(other), fresh.at(other));
      std::set<std::string> names = {"GLIMVOR.CFG", "data", "etc", other};
      if (old || c.newInPlace) names.insert(c.bulletin);
      EXPECT_EQ(world->namesIn(""), names) << "no temporary left";
    }
  }
}

// A directory that will not take a new file fails the bulletins it would hold;
// root is refused by no directory.
// Each line says who the run acts as, which directory refused it, its owner and
// mode, and the way out.
TEST_P(FileRules, ADirectoryThatRefusesNewFiles) {
  if (!playable(*freshWorld(), Needs::NotRoot)) GTEST_SKIP() << "root writes every directory";
  const auto denied = [this](const FileWorld& world, const std::string& name, const std::string& directory) {
    const std::string path = inMemory() ? (directory.empty() ? "." : directory)
                                        : (directory.empty() ? topPath(world) : world.absolute(directory));
    return "glimvor: cannot write " + name + ": Permission denied (the run acts as user " +
           std::to_string(world.self()) + "; the new bulletin is made in " + path + ", which belongs to " +
           world.userLabel(world.self()) + ", mode 0555; give it write permission: chmod u+w " + path + ")";
  };
  {
    SCOPED_TRACE("a bulletin link into a directory without write permission");
    const auto world = freshWorld();
    layBbs(*world);
    world->addDirectory("readonly", 0555);
    world->addLink(kAns, "readonly/GLIMVORS.ANS");  // new there: the BBS would have none
    MemoryRun run;
    run.process.acting = {platform::RunIdentity::Why::OwnRights, world->self(), "", "/srv/bbs"};
    run.in(world->files());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors, std::vector<std::string>{denied(*world, kAns, "readonly")});
    EXPECT_EQ(world->namesIn("readonly"), std::set<std::string>{});
    EXPECT_EQ(world->contents(kAsc), expectedBulletins().plain());
  }
  {
    SCOPED_TRACE("the run's own directory without write permission");
    const auto world = freshWorld();
    layBbs(*world);
    world->setMode("", 0555);
    MemoryRun run;
    run.process.acting = {platform::RunIdentity::Why::OwnRights, world->self(), "", "/srv/bbs"};
    run.in(world->files());
    world->setMode("", 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors, (std::vector<std::string>{denied(*world, kAns, ""), denied(*world, kAsc, "")}));
    EXPECT_EQ(world->namesIn(""), (std::set<std::string>{"GLIMVOR.CFG", "data", "etc"}));
  }
}

// Nothing shows under the bulletin's name until the commit, which puts the
// whole new file there and leaves no temporary; uncommitted, no trace stays.
TEST_P(FileRules, NothingShowsUnderTheNameUntilTheCommit) {
  const auto world = freshWorld();
  world->addFile(kAns, "old bulletin");
  const std::set<std::string> before = world->namesIn("");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "given up");
    platform::ProblemOr<platform::ReplaceTarget> found = world->files().findReplaceTarget(kAns);
    ASSERT_NE(found.value, nullptr);
    EXPECT_TRUE(found.value->exists());
    platform::ProblemOr<platform::Replacement> created = found.value->createReplacement();
    ASSERT_NE(created.value, nullptr) << created.problem.error.message();
    EXPECT_EQ(world->contents(kAns), "old bulletin");
    ASSERT_FALSE(created.value->write("new "));
    ASSERT_FALSE(created.value->write("bulletin"));
    EXPECT_EQ(world->contents(kAns), "old bulletin") << "written, not yet committed";
    if (commit) {
      ASSERT_FALSE(created.value->commit());
      EXPECT_EQ(world->contents(kAns), "new bulletin");
    }
    created.value.reset();
    EXPECT_EQ(world->contents(kAns), commit ? "new bulletin" : "old bulletin");
    EXPECT_EQ(world->namesIn(""), before) << "no temporary left";
  }
}

// Another run puts its bulletin under the name between the lookup and the copy
// of the old one's attributes, or between the lookup and the rename: the
// replacement is told as swapped, makes nothing and leaves the other's file.
TEST_P(FileRules, ABulletinReplacedSinceTheLookIsToldAsSwapped) {
  for (const bool oldFile : {true, false}) {
    SCOPED_TRACE(oldFile ? "an old file, replaced before the copy" : "no old file, one put there before the rename");
    const auto world = freshWorld();
    if (oldFile) world->addFile(kAns, "old bulletin");
    platform::ProblemOr<platform::ReplaceTarget> found = world->files().findReplaceTarget(kAns);
    ASSERT_NE(found.value, nullptr);
    const auto anotherRun = [&] {
      world->addFile("other", "another run's", 0640);
      world->rename("other", kAns);
    };
    platform::Problem problem;
    if (oldFile) {
      anotherRun();
      platform::ProblemOr<platform::Replacement> created = found.value->createReplacement();
      EXPECT_EQ(created.value, nullptr);
      problem = created.problem;
    } else {
      platform::ProblemOr<platform::Replacement> created = found.value->createReplacement();
      ASSERT_NE(created.value, nullptr) << created.problem.error.message();
      ASSERT_FALSE(created.value->write("new bulletin"));
      anotherRun();
      problem = created.value->commit();
    }
    EXPECT_EQ(problem.kind, platform::Problem::Kind::Swapped);
    EXPECT_EQ(problem.where, kAns);
    EXPECT_EQ(world->contents(kAns), "another run's");
    EXPECT_EQ(world->modeOf(kAns), 0640u);
    EXPECT_EQ(world->namesIn(""), std::set<std::string>{kAns}) << "no temporary left";
  }
}

// The BBS's own advisory write lock on part of an input is seen, and the
// program takes none: the BBS's lock, asked for without waiting, is granted
// while the input is open.
TEST_P(FileRules, SeesAnotherProgramsWriteLockAndTakesNone) {
  const auto world = freshWorld();
  world->addFile("USERFILE.DAT", std::string(100, 'x'));
  const platform::OpenedInput opened = world->files().openForReading("USERFILE.DAT", {});
  ASSERT_NE(opened.file, nullptr);
  EXPECT_FALSE(opened.file->lockedForWriting());
  world->lockForWriting("USERFILE.DAT", true);
  EXPECT_TRUE(opened.file->lockedForWriting());
  world->lockForWriting("USERFILE.DAT", false);
  EXPECT_FALSE(opened.file->lockedForWriting());
}

// The steps of a whole run's replacements in the order they reach the file
// system, in the twin's words without names but the rename's target: the
// twin's own log, and the real program's system calls seen by strace.
std::vector<std::string> stepsOf(const std::vector<std::string>& operations) {
  std::vector<std::string> steps;
  for (const std::string& operation : operations) {
    const std::string verb = operation.substr(0, operation.find(' '));
    if (verb == "rename") {
      steps.push_back("rename " + operation.substr(operation.rfind(' ') + 1));
    } else if (verb == "create" || verb == "write" || verb == "sync" || verb == "sync-directory") {
      steps.push_back(verb);
    }
  }
  return steps;
}

// Reads strace's lines ("PID call(arguments) = result") as the twin's operations.
std::vector<std::string> operationsOfTrace(const std::string& trace) {
  std::vector<std::string> operations;
  std::set<std::string> temporaries;  // the descriptors of new versions, as strace shows them
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    const std::size_t result = line.rfind(" = ");
    if (open == std::string::npos || result == std::string::npos || line.compare(result + 3, 1, "-") == 0) continue;
    const std::string call = line.substr(line.rfind(' ', open) + 1, open - line.rfind(' ', open) - 1);
    const std::string firstArgument = line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
    const std::string returned = line.substr(result + 3, line.find(' ', result + 3) - result - 3);
    if (call == "openat" && (line.find("O_TMPFILE") != std::string::npos ||
                             (line.find("O_EXCL") != std::string::npos && line.find(".tmp-") != std::string::npos))) {
      temporaries.insert(returned);
      operations.push_back("create");
    } else if (call == "write" && temporaries.count(firstArgument) != 0) {
      operations.push_back("write");
    } else if (call == "fsync") {
      operations.push_back(temporaries.count(firstArgument) != 0 ? "sync" : "sync-directory");
    } else if (call == "renameat" || call == "renameat2") {
      const std::size_t end = line.rfind('"');
      operations.push_back("rename - " + line.substr(line.rfind('"', end - 1) + 1, end - line.rfind('"', end - 1) - 1));
    } else if (call == "close") {
      temporaries.erase(firstArgument);
    }
  }
  return operations;
}

TEST_P(FileRules, TheStepsOfAReplacementInTheirOrder) {
  const auto world = freshWorld();
  layBbs(*world);
  world->addFile(kAns, "old bulletin");
  std::vector<std::string> operations;
  if (MemoryFileSystem* twin = world->twin()) {
    MemoryRun run;
    run.in(world->files());
    ASSERT_EQ(run.status, 0);
    operations = twin->operations;
  } else {
    if (!testing::haveTool("strace")) GTEST_SKIP() << "strace is missing";
    const std::string traced = *world->top() / "trace";
    const testing::ProgramRun run = testing::runCommand(
        testing::straceCommand({"-f", "-o", traced, "-e", "trace=openat,write,fsync,renameat,renameat2,close",
                                GLIMVOR_BINARY}),
        *world->top());
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    operations = operationsOfTrace(testing::readFile(traced));
  }
  // Written whole and on the disk before it takes the name; the name itself
  // made durable before the next file is begun.
  const std::vector<std::string> expected = {"create", "write", "sync", "rename " + kAns, "sync-directory",
                                             "create", "write", "sync", "rename " + kAsc, "sync-directory"};
  EXPECT_EQ(stepsOf(operations), expected);
}

// Swaps played between a lookup and a use, through the twin's hooks: what the
// walk holds is what it found, so a swap either comes too late to matter or
// is caught at the open.
TEST(LinkRule, SwapsBetweenTheLookAndTheUse) {
  constexpr unsigned kAttacker = 666;
  {
    SCOPED_TRACE("the data directory swapped for a link once the walk holds it");
    const auto world = testing::makeMemoryWorld();
    MemoryFileSystem& files = *world->twin();
    layBbs(*world);
    files.runningUser = MemoryFileSystem::kRoot;
    bool swapped = false;
    files.afterLookUp = [&](const std::string& path) {
      if (path != "data" || swapped) return;
      swapped = true;
      files.removeName("data");
      files.makeAsUser(kAttacker);
      files.addLink("data", "/etc");
    };
    MemoryRun run;
    run.in(world->files());
    EXPECT_TRUE(swapped);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), expectedBulletins().plain()) << "counted from the directory it held";
    EXPECT_EQ(files.contents("etc/shadow"), kSecret);
  }
  {
    SCOPED_TRACE("the user file swapped for a link between its look and its open: looked at again, and refused");
    const auto world = testing::makeMemoryWorld();
    MemoryFileSystem& files = *world->twin();
    layBbs(*world);
    files.runningUser = MemoryFileSystem::kRoot;
    files.afterLookUp = [&](const std::string& path) {
      if (path != "data/USERFILE.DAT") return;
      files.afterLookUp = nullptr;
      files.removeName("data/USERFILE.DAT");
      files.makeAsUser(kAttacker);
      files.addLink("data/USERFILE.DAT", "/etc/shadow");
    };
    MemoryRun run;
    run.in(world->files());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors,
              std::vector<std::string>{"glimvor: refused DATA\\userfile.dat: the symbolic link data/USERFILE.DAT is not "
                                       "followed, since user 1000 can write data (it belongs to that user) and could "
                                       "have put it there; put the file itself in its place, or take away that write "
                                       "access"});
    EXPECT_FALSE(files.contents("GLIMVORS.ASC").has_value());
  }
}

}  // namespace
}  // namespace glimvor
