/*
 * Plays whole command lines against files, a clock and a console held in memory, and checks the
 * status, the texts, the directories entered and the bulletins left behind. Most of them are rows
 * of a table: small helpers fill in a Case, CommandLineRun carries the arguments out within its
 * constructor, and check compares the two. A counting layer between the program and its files
 * shows that a usage error, the help and the version touch no file. The tests after the table set
 * up what a row cannot express, such as a refused change of rights or bulletins that are already
 * there.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/version.h"
#include "support/counting_file_system.h"
#include "support/memory_run.h"
#include "support/user_file_builder.h"

namespace glimvor::run {
namespace {

constexpr std::string_view kHint = "Try 'glimvor --help'.";
// Ends the messages that refuse a name for -b, save the one for a missing argument. The texts are
// compared whole, so a change of wording in the program has to be made here too.
const std::string kGiveBase = "; give the bulletins' name without .ANS and .ASC, as in text/BULLET5";

// What is expected on standard output. Help and Version are compared whole, Report and Json by how
// they begin, and Nothing means no text at all, as in an ordinary run.
enum class Printed { Nothing, Help, Version, Report, Json };

// Rows are filled in by position, so a new field belongs at the end with a default, as `bulletin`
// has, or the rows written out in full will shift. `runs` says that files are used, not that they
// are written: a dry run has it true.
struct Case {
  std::vector<std::string_view> arguments;
  int status;
  Printed printed;
  std::vector<std::string> errors;
  bool runs;                         // the run took place: inputs read, bulletins written
  bool screen;                       // and it drew its title and counter
  std::vector<std::string> entered;  // the directories entered
  // An empty name leaves out the look for a bulletin of the row's own; the dry runs use that.
  std::string bulletin = std::string(bulletin::kPlainBulletinName);  // the plain bulletin a run writes
};

// The two lines of a usage error.
std::vector<std::string> usage(const std::string& problem) { return {"glimvor: " + problem, std::string(kHint)}; }

// Expects two lines on standard error and no file touched: error({"-x"}, "invalid option -- 'x'")
// stands for "glimvor: invalid option -- 'x'" followed by the hint.
Case error(std::vector<std::string_view> arguments, const std::string& problem) {
  return {std::move(arguments), kExitUsage, Printed::Nothing, usage(problem), false, false, {}};
}

// `entered` stays empty even for {"-C", "bbs", "--version"}: the text is printed without going
// into the directory.
Case shows(std::vector<std::string_view> arguments, Printed printed) {
  return {std::move(arguments), 0, printed, {}, false, false, {}};
}

// `screen` is whether title and counter are drawn, which -q turns off. The memory console counts
// as a terminal in these rows, so a row without -q expects them.
Case runs(std::vector<std::string_view> arguments, bool screen, std::vector<std::string> entered = {}) {
  return {std::move(arguments), 0, Printed::Nothing, {}, true, screen, std::move(entered)};
}

// A run that writes its bulletins as BASE.ANS and BASE.ASC.
Case runsAs(std::vector<std::string_view> arguments, const std::string& base) {
  // Starts from a run that draws its screen, so a row with -q as an option does not fit this
  // helper; in {"-b", "-q"} the -q is the bulletins' name.
  Case c = runs(std::move(arguments), true);
  c.bulletin = base + ".ASC";
  return c;
}

// A dry run: everything is read, nothing written, the report printed.
Case dryRuns(std::vector<std::string_view> arguments, bool screen, std::vector<std::string> entered = {}) {
  // The empty bulletin name makes check skip the row's own name, while the usual GLIMVORS.ASC must
  // still be absent.
  return {std::move(arguments), 0, Printed::Report, {}, true, screen, std::move(entered), ""};
}

// The brackets keep empty arguments and spaces visible: {"-b", ""} is shown as "glimvor [-b] []".
std::string traceOf(const std::vector<std::string_view>& arguments) {
  std::string trace = "glimvor";
  for (const std::string_view argument : arguments) trace += " [" + std::string(argument) + "]";
  return trace;
}

// One command line on a small BBS held in memory in 2026, the program's calls
// on its file system counted.
struct CommandLineRun : testing::MemoryRun {
  // The run is over when the constructor returns, so an object holds results only. A default error
  // code is false and lets the directory be entered.
  explicit CommandLineRun(const std::vector<std::string_view>& arguments, std::error_code enterFailure = {})
      : MemoryRun(true, 2026) {
    files.addFile("GLIMVOR.CFG", "Memory BBS\r\nThe Sysop\r\n\r\n");
    files.addFile("userfile.dat", testing::makeUserFile({"01-01-70", "06-30-99", "12-24-05"}));
    // Lives only as long as the constructor, which is why its count and the directories are copied
    // into the members at the end.
    testing::CountingFileSystem counted(files);
    if (enterFailure) counted.enterProblem = platform::Problem::of(platform::Problem::Kind::Missing, enterFailure);
    commandLineIn(counted, arguments);
    fileCalls = counted.calls();
    entered = counted.entered;
  }

  // Entering a directory is not among these calls: a run that fails to enter has one entry in
  // `entered` and still 0 here.
  int fileCalls = 0;
  std::vector<std::string> entered;
};

// Takes the row as the whole truth: whatever it does not expect, such as a stray error line or a
// bulletin written by a dry run, fails as well.
void check(const Case& c, const CommandLineRun& run) {
  EXPECT_EQ(run.status, c.status);
  const std::string version = "glimvor " + std::string(kVersion) + "\n";
  if (c.printed == Printed::Report) {
    // rfind with position 0 looks at the start only, so this asks whether the text begins so.
    EXPECT_EQ(run.console.printed.rfind("Dry run: nothing is written.\n", 0), 0u) << run.console.printed;
  } else if (c.printed == Printed::Json) {
    EXPECT_EQ(run.console.printed.rfind("{\"format\":1,\"bbs_name\":\"Memory BBS\",", 0), 0u) << run.console.printed;
  } else {
    EXPECT_EQ(run.console.printed, c.printed == Printed::Help      ? std::string(kUsage)
                                   : c.printed == Printed::Version ? version
                                                                   : std::string());
  }
  EXPECT_EQ(run.console.errors, c.errors);
  // Holds in both directions: a run must use its files, and a refused command line must not use
  // them even once.
  EXPECT_EQ(run.fileCalls > 0, c.runs);
  const bool writes = c.runs && c.printed != Printed::Report;
  // With -b the usual name must not be written as well. For BULLET5 the right side is false, so
  // GLIMVORS.ASC has to be missing, and the check below wants BULLET5.ASC instead.
  EXPECT_EQ(run.files.contents(bulletin::kPlainBulletinName).has_value(), writes && c.bulletin == "GLIMVORS.ASC");
  if (!c.bulletin.empty()) {
    EXPECT_EQ(run.files.contents(c.bulletin).has_value(), writes);
  }
  EXPECT_EQ(!run.console.output.empty(), c.screen);
  EXPECT_EQ(run.entered, c.entered);
}

// The rows fix rules that work together. A long option may be cut short while it stays unique:
// --dr is --dry-run, but --d could also be --directory. A letter that takes an argument uses the
// rest of its word or else the next one, even if that looks like an option. A repeated -C counts
// once, with its last value. Of -h and -V the first wins, yet a mistake anywhere on the line goes
// before both.
TEST(CommandLine, EachArgumentListDoesWhatItSays) {
  // For -b one .ANS or .ASC is cut off in any letter case, and only one: BULLET5.ANS.ASC leaves
  // BULLET5.ANS. What remains is then judged, so text/.asc becomes text/ and is refused as a
  // directory, and .ANS leaves nothing. Bytes that do not print are told as escapes. The last row
  // gives its length because a plain literal would end at the zero byte.
  const std::vector<Case> cases = {
      runs({}, true),
      runs({"--"}, true),
      runs({"-q"}, false),
      runs({"--quiet"}, false),
      runs({"--qu"}, false),
      runs({"-q", "--"}, false),
      runs({"-C", "bbs"}, true, {"bbs"}),
      runs({"-Cbbs"}, true, {"bbs"}),
      runs({"--directory", "bbs"}, true, {"bbs"}),
      runs({"--directory=bbs"}, true, {"bbs"}),
      runs({"--dir=/srv/bbs"}, true, {"/srv/bbs"}),
      runs({"-qC", "bbs"}, false, {"bbs"}),
      runs({"-qCbbs"}, false, {"bbs"}),
      runs({"-C", "bbs", "-q"}, false, {"bbs"}),
      runs({"--quiet", "--directory", "bbs"}, false, {"bbs"}),
      runs({"-C", "-q"}, true, {"-q"}),  // an option's argument may look like an option
      runs({"-C", "one", "-C", "two"}, true, {"two"}),
      runs({"--directory=a=b"}, true, {"a=b"}),
      runsAs({"-b", "BULLET5"}, "BULLET5"),
      runsAs({"-bBULLET5"}, "BULLET5"),
      runsAs({"--bulletin=BULLET5"}, "BULLET5"),
      runsAs({"--bu", "BULLET5"}, "BULLET5"),
      runsAs({"-b", "-q"}, "-q"),
      // Either bulletin's own name names the pair.
      runsAs({"-b", "BULLET5.ANS"}, "BULLET5"),
      runsAs({"-bBULLET5.asc"}, "BULLET5"),
      runsAs({"--bulletin=BULLET5.aNs"}, "BULLET5"),
      runsAs({"-b", "BULLET5.ANS.ASC"}, "BULLET5.ANS"),
      runsAs({"-b", "BULLET5.TXT"}, "BULLET5.TXT"),
      runs({"--html"}, true),
      runs({"-q", "--ht"}, false),
      {{"--json"}, 0, Printed::Json, {}, true, false, {}},
      {{"--js", "-C", "bbs"}, 0, Printed::Json, {}, true, false, {"bbs"}},
      dryRuns({"-n"}, true),
      dryRuns({"--dry-run"}, true),
      dryRuns({"--dry"}, true),
      dryRuns({"--dr"}, true),
      dryRuns({"-qn"}, false),
      dryRuns({"-nq"}, false),
      dryRuns({"-qnC", "bbs"}, false, {"bbs"}),
      dryRuns({"--dir=bbs", "--dry"}, true, {"bbs"}),
      dryRuns({"-n", "-b", "BULLET5"}, true),
      dryRuns({"-nbBULLET5"}, true),
      shows({"-h"}, Printed::Help),
      shows({"--help"}, Printed::Help),
      shows({"--he"}, Printed::Help),
      shows({"-qh"}, Printed::Help),
      shows({"-q", "--help"}, Printed::Help),
      shows({"-V"}, Printed::Version),
      shows({"--version"}, Printed::Version),
      shows({"-V", "-h"}, Printed::Version),
      shows({"-h", "-V", "-q"}, Printed::Help),
      shows({"-C", "bbs", "--version"}, Printed::Version),
      error({"-x"}, "invalid option -- 'x'"),
      error({"-qx"}, "invalid option -- 'x'"),
      error({"-x", "--help"}, "invalid option -- 'x'"),
      error({"-\x01"}, "invalid option -- '\\x01'"),
      // Nothing else on a line that asks for the help or the version.
      error({"--help", "extra"}, "unexpected argument 'extra'"),
      error({"stray", "--help"}, "unexpected argument 'stray'"),
      error({"-h", "-x"}, "invalid option -- 'x'"),
      error({"--version", "--bogus"}, "unrecognized option '--bogus'"),
      error({"-h", "-C"}, "option requires an argument -- 'C'"),
      error({"--frobnicate"}, "unrecognized option '--frobnicate'"),
      error({"--frobnicate=1"}, "unrecognized option '--frobnicate=1'"),
      error({"---"}, "unrecognized option '---'"),
      error({"--=bbs"}, "unrecognized option '--=bbs'"),
      error({"--quiet=yes"}, "option '--quiet' doesn't allow an argument"),
      error({"--he=1"}, "option '--help' doesn't allow an argument"),
      error({"bulletins"}, "unexpected argument 'bulletins'"),
      error({"-"}, "unexpected argument '-'"),
      error({"-q", "one", "two"}, "unexpected argument 'one'"),
      error({"--", "-q"}, "unexpected argument '-q'"),
      error({"--", "--help"}, "unexpected argument '--help'"),
      error({"two\nlines"}, "unexpected argument 'two\\nlines'"),
      error({"tab\there"}, "unexpected argument 'tab\\there'"),
      error({"caf\x82\x7f\xff"}, "unexpected argument 'caf\\x82\\x7f\\xff'"),
      error({"-C"}, "option requires an argument -- 'C'"),
      error({"-qC"}, "option requires an argument -- 'C'"),
      error({"--directory"}, "option '--directory' requires an argument"),
      error({"-b"}, "option requires an argument -- 'b'"),
      error({"-qnb"}, "option requires an argument -- 'b'"),
      error({"--bulletin"}, "option '--bulletin' requires an argument"),
      error({"-b", ""}, "invalid argument '' for '--bulletin': it is empty" + kGiveBase),
      error({"--bulletin=text/"}, "invalid argument 'text/' for '--bulletin': it names a directory" + kGiveBase),
      error({"-btext\\", "--help"}, "invalid argument 'text\\' for '--bulletin': it names a directory" + kGiveBase),
      error({"-b", ".ANS"}, "invalid argument '.ANS' for '--bulletin': nothing is left of it without its extension" +
                                kGiveBase),
      error({"-b", "text/.asc"}, "invalid argument 'text/.asc' for '--bulletin': it names a directory" + kGiveBase),
      error({"--d"}, "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"),
      error({"--d=bbs"}, "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"),
      error({"--dry-run=yes"}, "option '--dry-run' doesn't allow an argument"),
      error({"--h"}, "option '--h' is ambiguous; possibilities: '--html' '--history' '--help'"),
      error({"--html=yes"}, "option '--html' doesn't allow an argument"),
      error({"--history"}, "option '--history' requires an argument"),
      error({"--hi="}, "invalid argument '' for '--history': it is empty; name the history file"),
      error({"--js=1"}, "option '--json' doesn't allow an argument"),
      error({"-j"}, "invalid option -- 'j'"),
      error({"--json", "-v"}, "options '--json' and '--verbose' cannot be combined"),
      error({"-vq", "--js", "--help"}, "options '--json' and '--verbose' cannot be combined"),
      error({std::string_view("-\0", 2)}, "invalid option -- '\\x00'"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(traceOf(c.arguments));
    // Each row gets a fresh BBS, so a bulletin written by one cannot be found by the next.
    check(c, CommandLineRun(c.arguments));
  }
}

// Failing to enter is no usage error: there is one line, without the hint, and status 1. -q does
// not silence it. Nothing is drawn and no file is read, as the screen starts only after the
// directory is entered.
TEST(CommandLine, ADirectoryThatCannotBeEnteredIsOneLineAndNothingElse) {
  const std::error_code missing(ENOENT, std::generic_category());
  const std::vector<std::string> line = {"glimvor: cannot enter /no/bbs: No such file or directory"};
  // The last row has an escape character in the name. It must come out as the text \x1b, or a
  // terminal would obey the sequence instead of showing it.
  const std::vector<Case> cases = {
      {{"-C", "/no/bbs"}, 1, Printed::Nothing, line, false, false, {"/no/bbs"}},
      {{"-q", "--directory=/no/bbs"}, 1, Printed::Nothing, line, false, false, {"/no/bbs"}},
      {{"-C", "/no/\x1b[2J"}, 1, Printed::Nothing,
       {"glimvor: cannot enter /no/\\x1b[2J: No such file or directory"}, false, false, {"/no/\x1b[2J"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(traceOf(c.arguments));
    check(c, CommandLineRun(c.arguments, missing));
  }
}

// Entering succeeds here and the step after it fails, which must end the run just as early.
TEST(CommandLine, TheDirectoryOwnersRightsAreTakenOnceTheDirectoryIsEnteredAndTheirFailureStopsTheRun) {
  std::vector<std::string_view> arguments = {"-C", "/srv/bbs"};
  testing::MemoryRun run(true, 2026);
  run.process.rightsProblem = platform::Problem::of(platform::Problem::Kind::RightsNotTaken,
                                                    std::error_code(EPERM, std::generic_category()));
  // Names the step that failed; the message below takes its words "user id" from here.
  run.process.rightsProblem.detail = platform::RightsStep{"user id"};
  testing::CountingFileSystem counted(run.files);
  run.commandLineIn(counted, arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(counted.entered, std::vector<std::string>{"/srv/bbs"});
  // One attempt, counted although it failed, and no second try.
  EXPECT_EQ(run.process.rightsTaken, 1);
  EXPECT_EQ(run.console.errors,
            std::vector<std::string>{
                "glimvor: cannot enter /srv/bbs: cannot take the directory owner's user id: Operation not permitted"});
  EXPECT_EQ(run.console.output, "");
  // No file may be read or written with the rights the program had before.
  EXPECT_EQ(counted.calls(), 0);
}

// -q takes away the drawing only: both bulletins are the same to the byte, and errors still come
// out.
TEST(CommandLine, QuietKeepsTheRunAndItsErrors) {
  std::vector<std::string_view> quiet = {"-q"};
  CommandLineRun loud({});
  CommandLineRun silent(quiet);
  EXPECT_EQ(silent.files.contents(bulletin::kAnsiBulletinName), loud.files.contents(bulletin::kAnsiBulletinName));
  EXPECT_EQ(silent.files.contents(bulletin::kPlainBulletinName), loud.files.contents(bulletin::kPlainBulletinName));

  // A bulletin that cannot be replaced is still told.
  testing::MemoryRun failing(true, 2026);
  // An empty user file is still a census, of no records, so the run gets as far as the bulletins.
  // There the directory under the ANSI one's name makes it fail.
  failing.files.addFile("userfile.dat", "");
  failing.files.addDirectory(std::string(bulletin::kAnsiBulletinName));
  failing.commandLine(quiet);
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.console.output, "");
  // Stops the test if there is no line, since the next check reads the first.
  ASSERT_EQ(failing.console.errors.size(), 1u);
  EXPECT_EQ(failing.console.errors[0].rfind("glimvor: cannot write GLIMVORS.ANS: ", 0), 0u);
}

// The report goes to standard output, one line for a bulletin, and -q does not remove it: -qv
// still prints it.
TEST(CommandLine, VerboseTellsWhatBecameOfEachBulletinAfterTheCounter) {
  struct Verbose {
    const char* what;
    std::function<void(platform::MemoryFileSystem&)> lay;
    std::vector<std::string_view> arguments;
    std::string printed;
    // Most rows succeed. A bulletin left alone because it is read-only is no failure and keeps
    // status 0; one that cannot be written gives 1 and an error line.
    int status = 0;
    std::size_t errors = 0;
  };
  const std::string counted = "Records counted: 2\n";
  // The old glimvors.asc differs from the written name in letter case only. It counts as the old
  // file, so the line says replaced, under the usual spelling.
  const std::vector<Verbose> cases = {
      {"new bulletins", [](auto&) {}, {"-v"}, counted + "GLIMVORS.ANS: created\nGLIMVORS.ASC: created\n"},
      {"old ones", [](auto& files) {
         files.addFile("GLIMVORS.ANS", "old");
         files.addFile("glimvors.asc", "old");
       },
       {"--verbose"}, counted + "GLIMVORS.ANS: replaced\nGLIMVORS.ASC: replaced\n"},
      {"a read-only one beside a new one", [](auto& files) { files.addFile("GLIMVORS.ANS", "old", 0444); },
       {"--verb"}, counted + "GLIMVORS.ANS: left alone (read-only)\nGLIMVORS.ASC: created\n"},
      {"a failed one, its error on standard error", [](auto& files) { files.addDirectory("GLIMVORS.ASC"); },
       {"-qv"}, counted + "GLIMVORS.ANS: created\nGLIMVORS.ASC: failed, as told on standard error\n", 1, 1},
      {"under -b, by the names written", [](auto&) {}, {"-vb", "BULLET5.ANS"},
       counted + "BULLET5.ANS: created\nBULLET5.ASC: created\n"},
  };
  for (const Verbose& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryRun run(true, 2026);
    // Its empty third line is the current directory, and no notice.
    run.files.addFile("GLIMVOR.CFG", "Verbose BBS\r\nThe Sysop\r\n\r\n");
    run.files.addFile("userfile.dat", testing::makeUserFile({"01-01-70", "06-30-99"}));
    // Comes after the common files and before the run, so a row can add bulletins that the run
    // will find.
    c.lay(run.files);
    run.commandLine(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.printed, c.printed);
    EXPECT_EQ(run.console.errors.size(), c.errors);
  }

  // On a screen the report starts below the counter's row, which stays as drawn.
  testing::MemoryRun screen(true, 2026);
  screen.files.addFile("userfile.dat", testing::makeUserFile({"01-01-70"}));
  screen.commandLine({"-v"});
  EXPECT_EQ(screen.status, 0);
  // The counter stands at 1 for the one record, and the line break after it keeps the report from
  // writing over it.
  EXPECT_TRUE(screen.console.output.ends_with("1\r\n")) << screen.console.output;
  // No settings file is laid here, and only the beginning of the report is compared.
  EXPECT_EQ(screen.console.printed.rfind("Records counted: 1\n", 0), 0u);
}

}  // namespace
}  // namespace glimvor::run
