// What a run tells the sysop, through the in-memory platform: every mistake a
// new sysop makes ends in one line that names the file, the reason and, where
// the run can tell, the fix; nothing is reported as done that was not done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/settings.h"
#include "run/messages.h"
#include "support/memory/file_system.h"
#include "support/memory/process.h"
#include "support/memory_run.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;
using std::chrono::milliseconds;

constexpr int kYear = 1995;
// Differs from root and from user 1000, who lays the files. The number is also spelled out in the
// expected messages, so both must change together.
constexpr unsigned kOtherAccount = 2000;
const std::string kSettings = "Memory BBS\r\nThe Sysop\r\nDATA\\\r\n";
// Unlike any bulletin a run writes, so a file left alone can be told from a fresh one.
const std::string kOld = "old bulletin\r\n";

// A run of the whole program; `process` says who the run acts as.
using testing::MemoryRun;

// What a run must leave of the two bulletins.
enum class Left { Fresh, Old, None };

// One row of the table: how to lay the machine, and the whole outcome of one run on it, down to
// the bulletins left behind.
struct Mistake {
  const char* what;
  std::function<void(MemoryFileSystem&, platform::MemoryProcess&)> lay;  // on an empty machine
  int status;
  // Compared whole and in order, so an extra line fails a case just as a missing one does.
  std::vector<std::string> errors;
  Left ansi;
  Left plain;
};

// Lays the small BBS under the configuration `settings`.
std::function<void(MemoryFileSystem&, platform::MemoryProcess&)> bbsWith(const std::string& settings) {
  // The settings are captured by value, because the returned function is called long after the
  // argument, often a temporary string, is gone.
  return [settings](MemoryFileSystem& files, platform::MemoryProcess&) {
    testing::layBbs(files, {.settings = settings});
  };
}

// The line for a bulletin the sysop's own account may not make in the BBS's directory.
std::string deniedBulletin(const std::string& name) {
  return "glimvor: cannot write " + name +
         ": Permission denied (the run acts as user sysop (2000); the new bulletin is made in ., which belongs to "
         "user 1000, mode 0755; run it as user 1000, or as root: sudo glimvor -C /srv/bbs)";
}

std::vector<Mistake> mistakes() {
  const std::string refusedLink = ", and only links of root or of the user running glimvor are followed";
  return {
      {"run as an account that may not write the directory, no bulletins yet",
       [](MemoryFileSystem& files, platform::MemoryProcess& process) {
         testing::layBbs(files, {.settings = kSettings});
         files.runningUser = kOtherAccount;
         process.acting = {platform::RunIdentity::Why::OwnRights, kOtherAccount, "sysop", "/srv/bbs"};
       },
       1, {deniedBulletin("GLIMVORS.ANS"), deniedBulletin("GLIMVORS.ASC")}, Left::None, Left::None},
      {"the same with old bulletins",
       [&](MemoryFileSystem& files, platform::MemoryProcess& process) {
         testing::layBbs(files, {.settings = kSettings});
         files.addFile("GLIMVORS.ANS", kOld);
         files.addFile("GLIMVORS.ASC", kOld);
         files.runningUser = kOtherAccount;
         process.acting = {platform::RunIdentity::Why::OwnRights, kOtherAccount, "sysop", "/srv/bbs"};
       },
       1, {deniedBulletin("GLIMVORS.ANS"), deniedBulletin("GLIMVORS.ASC")}, Left::Old, Left::Old},
      {"a read-only bulletin is the sysop's lock: silent, and done",
       [&](MemoryFileSystem& files, auto&) {
         testing::layBbs(files, {.settings = kSettings});
         files.addFile("GLIMVORS.ANS", kOld, 0444);
       },
       0, {}, Left::Old, Left::Fresh},
      {"a configuration in UTF-16",
       bbsWith(std::string("\xFF\xFEM\0B\0\r\0\n\0", 10)),
       1, {"glimvor: cannot read GLIMVOR.CFG: it is saved as UTF-16; save it as UTF-8 or code page 437 text"},
       Left::None, Left::None},
      {"a configuration in UTF-16 without its byte-order mark",
       bbsWith(std::string("M\0B\0\r\0\n\0", 8)),
       1, {"glimvor: cannot read GLIMVOR.CFG: it is saved as UTF-16; save it as UTF-8 or code page 437 text"},
       Left::None, Left::None},
      {"the data directory without its separator",
       bbsWith("Memory BBS\r\nThe Sysop\r\ndata\r\n"),
       1,
       {"glimvor: cannot read datauserfile.dat: No such file or directory; the data directory in line 3 of "
        "GLIMVOR.CFG lacks its final separator, and data/userfile.dat is there"},
       Left::None, Left::None},
      {"a DOS data directory without its separator",
       [](MemoryFileSystem& files, auto&) {
         testing::layBbs(files, {.settings = "Memory BBS\r\nThe Sysop\r\nBBS\\DATA\r\n"});
         files.addFile("bbs/data/USERFILE.DAT", testing::threeUsers());
       },
       1,
       {"glimvor: cannot read BBS\\DATAuserfile.dat: No such file or directory; the data directory in line 3 of "
        "GLIMVOR.CFG lacks its final separator, and BBS\\DATA\\userfile.dat is there"},
       Left::None, Left::None},
      {"a data directory line that begins with a space",
       bbsWith("Memory BBS\r\nThe Sysop\r\n data/\r\n"),
       1,
       {"glimvor: cannot read userfile.dat: No such file or directory; line 3 of GLIMVOR.CFG begins with a space, "
        "which ends the data directory before it starts; remove it"},
       Left::None, Left::None},
      {"a space before the separator is no missing separator",
       bbsWith("Memory BBS\r\nThe Sysop\r\ndata /\r\n"),
       1,
       {"glimvor: cannot read datauserfile.dat: No such file or directory; the data directory in line 3 of "
        "GLIMVOR.CFG ends at the space after data; remove it (a data directory holds no space)"},
       Left::None, Left::None},
      {"a data directory without its separator and no user file in it either",
       [](MemoryFileSystem& files, auto&) { files.addFile("GLIMVOR.CFG", "Memory BBS\r\nThe Sysop\r\ndata\r\n"); },
       1, {"glimvor: cannot read datauserfile.dat: No such file or directory"}, Left::None, Left::None},
      {"the wrong directory: no configuration and no user file",
       [](MemoryFileSystem&, auto&) {}, 1,
       {"glimvor: cannot read userfile.dat: No such file or directory; no GLIMVOR.CFG in /srv/bbs either"},
       Left::None, Left::None},
      {"as root in the BBS account's directory, a user file that account may not read",
       [](MemoryFileSystem& files, platform::MemoryProcess& process) {
         files.addFile("GLIMVOR.CFG", kSettings);
         files.makeAsUser(MemoryFileSystem::kRoot);
         files.addFile("data/USERFILE.DAT", testing::threeUsers(), 0600);
         process.acting = {platform::RunIdentity::Why::DirectoryOwner, MemoryFileSystem::kUser, "bbs", "/srv/bbs"};
       },
       1,
       {"glimvor: cannot read DATA\\userfile.dat: Permission denied; run as root, glimvor took the rights of user "
        "bbs (1000), the owner of /srv/bbs, who may not read it"},
       Left::None, Left::None},
      {"the same under the run's own rights names the account, not rights taken",
       [](MemoryFileSystem& files, auto&) {
         files.addFile("GLIMVOR.CFG", kSettings);
         files.makeAsUser(MemoryFileSystem::kRoot);
         files.addFile("data/USERFILE.DAT", testing::threeUsers(), 0600);
       },
       1,
       {"glimvor: cannot read DATA\\userfile.dat: Permission denied (the run acts as user bbs (1000); "
        "data/USERFILE.DAT belongs to user 0, mode 0600; run it as root: sudo glimvor -C /srv/bbs)"},
       Left::None, Left::None},
      {"as root, bulletins the BBS account may not replace",
       [&](MemoryFileSystem& files, platform::MemoryProcess& process) {
         testing::layBbs(files, {.settings = kSettings});
         files.addFile("GLIMVORS.ASC", kOld);
         files.runningUser = kOtherAccount;
         process.acting = {platform::RunIdentity::Why::DirectoryOwner, kOtherAccount, "", "/srv/bbs"};
       },
       1,
       {"glimvor: cannot write GLIMVORS.ANS: Permission denied; run as root, glimvor took the rights of user 2000, "
        "the owner of /srv/bbs, who may not write it",
        "glimvor: cannot write GLIMVORS.ASC: Permission denied; run as root, glimvor took the rights of user 2000, "
        "the owner of /srv/bbs, who may not write it"},
       Left::None, Left::Old},
      {"as root in the BBS account's directory that it may write and search but not list",
       [](MemoryFileSystem& files, platform::MemoryProcess& process) {
         testing::layBbs(files, {.settings = "Memory BBS\r\nThe Sysop\r\ndata\\\r\n"});
         files.setPermissions("", 0300);
         process.acting = {platform::RunIdentity::Why::DirectoryOwner, MemoryFileSystem::kUser, "bbs", "/srv/bbs"};
       },
       1,
       {"glimvor: cannot write GLIMVORS.ANS: Permission denied (listing ., to match the name without regard to case); "
        "run as root, glimvor took the rights of user bbs (1000), the owner of /srv/bbs, who may not list it",
        "glimvor: cannot write GLIMVORS.ASC: Permission denied (listing ., to match the name without regard to case); "
        "run as root, glimvor took the rights of user bbs (1000), the owner of /srv/bbs, who may not list it"},
       Left::None, Left::None},
      {"a line break in a link's name stays on the one line",
       [&](MemoryFileSystem& files, auto&) {
         testing::layBbs(files, {.settings = "Memory BBS\r\nThe Sysop\r\nD\x82\\\r\n"});
         files.makeAsUser(666);
         files.addLink("ev\nil", "data");
         files.makeAsUser(MemoryFileSystem::kUser);
         files.addLink("D\x82", "ev\nil");
       },
       1, {"glimvor: refused D\\x82\\userfile.dat: the symbolic link ev\\nil belongs to user 666" + refusedLink},
       Left::None, Left::None},
  };
}

TEST(TruthfulRun, EachMistakeIsOneLineThatPointsAtTheFix) {
  // Worked out once from kSettings, which fits because the only case that expects a fresh bulletin
  // runs on those settings. A fresh case with other settings would need its own pair.
  const bulletin::BulletinPair fresh = testing::expectedBulletins(testing::kThreeUsersIn1995, kSettings);
  for (const Mistake& mistake : mistakes()) {
    SCOPED_TRACE(mistake.what);
    MemoryFileSystem files;
    MemoryRun run;
    // The run must exist before the machine is laid, since a case may also set whose rights its
    // process has.
    mistake.lay(files, run.process);
    run.in(files);
    EXPECT_EQ(run.status, mistake.status);
    EXPECT_EQ(run.console.errors, mistake.errors);
    // Compares optionals, so a missing bulletin and an empty one are different results.
    const auto expect = [&](std::string_view name, Left left, const std::string& bytes) {
      SCOPED_TRACE(name);
      const std::optional<std::string> now = files.contents(name);
      const std::optional<std::string> expected =
          left == Left::None ? std::nullopt : std::optional<std::string>(left == Left::Old ? kOld : bytes);
      EXPECT_EQ(now, expected);
    };
    expect(bulletin::kAnsiBulletinName, mistake.ansi, fresh.ansi());
    expect(bulletin::kPlainBulletinName, mistake.plain, fresh.plain());
  }
}

TEST(TruthfulRun, EveryByteOfANameIsShownOnOneLineOfPlainAscii) {
  std::string everyByte;
  // The counter is an int, because an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string shown = run::shown(everyByte);
  // Where char is signed, a byte from 0x80 up is negative and fails the lower bound; where it is
  // unsigned, it fails the upper one. A raw high byte is caught either way.
  for (const char c : shown) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
  // Tab, line feed and carriage return get letter escapes, other bytes outside printable ASCII \x
  // and two lowercase hex digits. A backslash is not doubled, so DOS paths stay readable, but the
  // shown form cannot be turned back into the name with certainty.
  EXPECT_EQ(run::shown("a\tb\nc\rd\x1b[2J\x7f\x82\xff/\\ok"), "a\\tb\\nc\\rd\\x1b[2J\\x7f\\x82\\xff/\\ok");
}

// Both bulletins as bytes, taken out of the file system so that they can be compared after it is
// gone.
struct Bulletins {
  std::string ansi;
  std::string plain;
};

// The bulletins of a run on `settings` beside the usual user file.
Bulletins bulletinsOf(const std::string& settings) {
  MemoryFileSystem files;
  testing::layBbs(files, {.settings = settings});
  MemoryRun run;
  run.in(files);
  // EXPECT rather than ASSERT, because GoogleTest's fatal checks return without a value and this
  // function has to return one.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console.errors, std::vector<std::string>{});
  return {files.contents(bulletin::kAnsiBulletinName).value_or(""),
          files.contents(bulletin::kPlainBulletinName).value_or("")};
}

// No bulletin is written out here: each pair runs the program twice, once per encoding, and the
// two results must agree byte for byte.
TEST(TruthfulRun, AUtf8ConfigurationGivesTheBulletinsOfTheSameTextInCodePage437) {
  struct Pair {
    const char* what;
    std::string utf8;
    // What the UTF-8 lines must turn into: one byte for each character, or a question mark where
    // the code page has none.
    std::string cp437;
  };
  // An e with an acute accent is C3 A9 in UTF-8 and 82 in code page 437. A single sequence that is
  // not UTF-8 turns the conversion off for the whole file, and then only the mark is dropped. One
  // literal is split after the mark because the C of "Caf" would be read as another hex digit.
  const std::vector<Pair> pairs = {
      {"a byte-order mark is dropped", "\xEF\xBB\xBFRusty's BBS\r\nThe Sysop\r\nDATA\\\r\n",
       "Rusty's BBS\r\nThe Sysop\r\nDATA\\\r\n"},
      {"an accented letter", "Caf\xC3\xA9 Modem\r\nJos\xC3\xA9\r\nDATA\\\r\n", "Caf\x82 Modem\r\nJos\x82\r\nDATA\\\r\n"},
      {"a mark and box drawing", "\xEF\xBB\xBF\xE2\x95\x90\xE2\x95\xA1Zone\xE2\x95\x9E\xE2\x95\x90\nS\nDATA\\\n",
       "\xCD\xB5Zone\xC6\xCD\nS\nDATA\\\n"},
      {"a character code page 437 lacks is a question mark", "\xE6\x97\xA5\xF0\x9F\x98\x80 BBS\r\nS\r\nDATA\\\r\n",
       "?? BBS\r\nS\r\nDATA\\\r\n"},
      {"the glyph DOS draws for a control byte is no control byte", "\xE2\x98\xBA Smile BBS\r\nS\r\nDATA\\\r\n",
       "? Smile BBS\r\nS\r\nDATA\\\r\n"},
      {"a data directory in UTF-8", "Caf\xC3\xA9\r\nS\r\nDATA\\\r\n", "Caf\x82\r\nS\r\nDATA\\\r\n"},
      {"code page 437 that is no UTF-8 stays as it is", "\xEF\xBB\xBF" "Caf\x82 \xCD\r\nS\r\nDATA\\\r\n",
       "Caf\x82 \xCD\r\nS\r\nDATA\\\r\n"},
      {"an overlong form is no UTF-8", "Caf\xC0\xA9 \xC3\xA9\r\nS\r\nDATA\\\r\n", "Caf\xC0\xA9 \xC3\xA9\r\nS\r\nDATA\\\r\n"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.what);
    const Bulletins utf8 = bulletinsOf(pair.utf8);
    const Bulletins cp437 = bulletinsOf(pair.cp437);
    EXPECT_EQ(utf8.ansi, cp437.ansi);
    EXPECT_EQ(utf8.plain, cp437.plain);
  }
  // The accented letter reaches the banner as code page 437's.
  EXPECT_NE(bulletinsOf(pairs[1].utf8).plain.find("C\xCD" "A\xCD" "F\xCD\x82"), std::string::npos);
}

TEST(TruthfulRun, ALongUtf8ConfigurationKeepsItsLinesOfCharacters) {
  // 120 accented letters take 240 bytes: still one line, cut to a name's width.
  std::string utf8;
  std::string cp437;
  for (int i = 0; i < 120; ++i) {
    // If the length limit were applied to the raw bytes, this line could be cut at another
    // character than its twin, or in the middle of a letter.
    utf8 += "\xC3\xA9";
    cp437 += "\x82";
  }
  const Bulletins a = bulletinsOf(utf8 + "\r\nThe Sysop\r\nDATA\\\r\n");
  const Bulletins b = bulletinsOf(cp437 + "\r\nThe Sysop\r\nDATA\\\r\n");
  EXPECT_EQ(a.plain, b.plain);
  EXPECT_EQ(a.ansi, b.ansi);
}

// The racily clean check: a file modified a moment before its read ends is
// looked at again after a pause, an old one at once.
TEST(TruthfulRun, AFileModifiedAMomentAgoIsLookedAtAgainAfterAPause) {
  struct Case {
    const char* what;
    // Rewrites both input files right before the run. Files that were only laid count as old,
    // which is why the first case has no pause.
    bool justModified;
    bool refilledMeanwhile;  // the writer fills the truncated file during the pause
    // The exact list of pauses, so one too many fails as well as one too few.
    std::vector<std::chrono::nanoseconds> pauses;
    const char* counted;  // the Totals row's count
  };
  // In the second case the first pause belongs to the configuration and the second to the user
  // file, which is still empty afterwards and counts 0. In the third the file is refilled during
  // the second pause, which makes it new again: a third pause follows, and the run counts 3.
  const std::vector<Case> cases = {
      {"an old file costs no pause", false, false, {}, "3"},
      {"a file just modified and then left alone: one pause each, counted once it has settled", true, false,
       {milliseconds(250), milliseconds(250)}, "0"},
      {"a user file caught empty in a rewrite is read again", true, true,
       {milliseconds(250), milliseconds(250), milliseconds(250)}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    testing::layBbs(files, {.settings = kSettings});
    if (c.justModified) {
      files.rewrite("GLIMVOR.CFG", kSettings);
      files.rewrite("data/USERFILE.DAT", "");  // truncated, not yet filled again
    }
    MemoryRun run;
    int pauses = 0;
    // Runs at each pause and moves the file system's time on by its length. Without that, a file
    // would look just as new after the pause as before it.
    run.clock.onPause = [&] {
      files.passTime(milliseconds(250));
      // The first pause is the configuration's, during which the writer
      // truncates the user file again; the second is the user file's.
      ++pauses;
      // Gives the user file a new modification time, so that it is still fresh when its own check
      // comes after the configuration's pause.
      if (pauses == 1 && c.justModified) files.rewrite("data/USERFILE.DAT", "");
      if (pauses == 2 && c.refilledMeanwhile) files.rewrite("data/USERFILE.DAT", testing::threeUsers());
    };
    run.in(files);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.clock.pauses, c.pauses);
    // Byte B3 is the code page's vertical bar. The space after the count keeps 3 from matching a
    // number such as 32.
    const std::string totals = std::string("Totals    \xB3   ") + c.counted + " ";
    EXPECT_NE(files.contents(bulletin::kPlainBulletinName).value_or("").find(totals), std::string::npos);
  }
}

// Another run (or the BBS) puts its own bulletin in place between this run's
// look and its copy of the attributes: the new file takes them from what it
// now replaces, after a short pause; past the bound the line says why.
TEST(TruthfulRun, ABulletinReplacedMeanwhileIsLookedAtAgain) {
  struct Case {
    const char* what;
    int replacements;  // at as many looks at GLIMVORS.ANS
    int status;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"once: written, with the attributes of the file it replaced", 1, 0, {}},
      {"at every look", 1000, 1,
       {"glimvor: cannot write GLIMVORS.ANS: it kept being replaced while this run wrote it (10 tries); another run "
        "or program writes it at the same time"}},
  };
  // The bulletins of an undisturbed run, which the disturbed ones below are compared with.
  const Bulletins fresh = bulletinsOf(kSettings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    testing::layBbs(files, {.settings = kSettings});
    files.addFile("GLIMVORS.ANS", kOld);
    int replaced = 0;
    // Called after each look at a path, which is the moment when another program could slip its
    // file in before this run replaces it.
    files.afterLookUp = [&](const std::string& path) {
      // The count goes up only for looks at GLIMVORS.ANS, because && stops at a different path.
      // Mode 0640 marks the intruding file, so it can be recognised on the final one.
      if (path == "GLIMVORS.ANS" && replaced++ < c.replacements) files.addFile("GLIMVORS.ANS", "another run's", 0640);
    };
    MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.errors, c.errors);
    // Each replacement spoils one try, and one more succeeds: 1 replacement means 2 tries and 1
    // pause. With 1000 the bound of 10 tries applies and leaves 9 pauses, as none follows the last
    // try.
    const std::size_t tries = std::min(c.replacements + 1, bulletin::kReplaceAttempts);
    ASSERT_EQ(run.clock.pauses.size(), tries - 1);
    for (const std::chrono::nanoseconds pause : run.clock.pauses) {
      // Only the range is checked, not a fixed length: the shortest pause is allowed, the longest
      // is not reached.
      EXPECT_GE(pause, bulletin::kShortestRetryPause);
      EXPECT_LT(pause, bulletin::kLongestRetryPause);
    }
    // A run that gives up leaves the other program's file in place instead of forcing its own over
    // it.
    EXPECT_EQ(files.contents("GLIMVORS.ANS"), c.status == 0 ? fresh.ansi : "another run's");
    EXPECT_EQ(files.permissionsOf("GLIMVORS.ANS"), 0640u);
    // The plain bulletin is written in both cases, even when the ANSI one was given up.
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), fresh.plain);
  }
}

// One sign that a file is not a user file is warned of and the file counted;
// both at once stop the run before anything is written.
TEST(TruthfulRun, AFileThatDoesNotLookLikeAUserFileIsNamedAndOneOfAnotherKindIsRefused) {
  const std::string warned = "glimvor: warning: DATA\\userfile.dat does not look like a user file: ";
  const std::string question = "; is it a user file of 393-byte records?";
  const std::string refused = "glimvor: refused DATA\\userfile.dat: it does not look like a user file: ";
  const std::string leftAlone =
      "; the bulletins were left as they were; if it is this BBS's own user file, stop the BBS and back the file up "
      "before cutting the bytes after its last whole record";
  const std::vector<std::string> dated = {"01-01-70", "01-01-85", "12-25-60", "06-30-75"};
  struct Case {
    const char* what;
    std::string userFile;
    std::string signs;  // what looked wrong, in the line; no line when empty
    bool refused;
    int counted;
  };
  const std::vector<Case> cases = {
      {"a text file", testing::textLines(32 * 393 + 40),
       "31 of its 32 records have no two-digit birth year, and 40 bytes follow its last whole record", true, 0},
      {"400-byte records", testing::recordsOfSize(400, std::vector<std::string>(250, "01-01-70")),
       "242 of its 254 records have no two-digit birth year, and 178 bytes follow its last whole record", true, 0},
      {"400-byte records that end on a whole 393-byte one",
       testing::recordsOfSize(400, std::vector<std::string>(393, "01-01-70")),
       "387 of its 400 records have no two-digit birth year", false, 400},
      {"a board that never asked for birth dates, cut short", testing::makeUserFile({"", "", ""}) + "xx",
       "all its 3 records have no two-digit birth year, and 2 bytes follow its last whole record", true, 0},
      {"a partial record alone", std::string(100, 'x'), "100 bytes follow its last whole record", false, 0},
      {"one byte past whole records", testing::makeUserFile(dated) + "\x1a", "1 byte follows its last whole record",
       false, 4},
      {"a BBS whose every user is undated", testing::makeUserFile({"", "", ""}),
       "all its 3 records have no two-digit birth year", false, 3},
      {"one undated record alone", testing::makeUserFile({"5/3/65"}), "its one record has no two-digit birth year",
       false, 1},
      {"more than half undated", testing::makeUserFile({"", "xx-xx-xx", " 1-01- 7", "01-01-70", "01-01-85"}),
       "3 of its 5 records have no two-digit birth year", false, 5},
      {"half undated and cut short is no refusal",
       testing::makeUserFile({"", "xx-xx-xx", "01-01-70", "01-01-85"}) + "x",
       "1 byte follows its last whole record", false, 4},
      {"half undated is no warning", testing::makeUserFile({"", "xx-xx-xx", "01-01-70", "01-01-85"}), "", false, 4},
      {"an empty user file is a new BBS's", "", "", false, 0},
      {"a user file", testing::makeUserFile(dated), "", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRun run(true, kYear);
    testing::layBbs(run.files, {.settings = kSettings, .users = c.userFile});
    run.commandLine({"-q"});  // silences the counter, not the warning
    EXPECT_EQ(run.status, c.refused ? 1 : 0);
    std::vector<std::string> lines;
    if (!c.signs.empty()) lines.push_back(c.refused ? refused + c.signs + leftAlone : warned + c.signs + question);
    EXPECT_EQ(run.console.errors, lines);
    if (c.refused) {
      EXPECT_EQ(run.files.contents(bulletin::kPlainBulletinName), std::nullopt);
      EXPECT_EQ(run.files.contents(bulletin::kAnsiBulletinName), std::nullopt);
      continue;
    }
    const std::string totals = "Totals    \xB3   " + std::to_string(c.counted) + " ";
    EXPECT_NE(run.files.contents(bulletin::kPlainBulletinName).value_or("").find(totals), std::string::npos)
        << "counted as designed";
  }
}

// What a signal would say at each point of a run: first that nothing was
// replaced, then after each file which ones were.
TEST(TruthfulRun, ARunStoppedBySignalWouldSayWhichBulletinsWereReplaced) {
  const std::string before = "glimvor: stopped by SIGTERM";
  const std::string nothing = before + "; the bulletins were left as they were";
  struct Case {
    const char* what;
    std::vector<std::string_view> arguments;
    std::function<void(MemoryFileSystem&)> lay;
    std::vector<std::string> lines;  // after `before`, the first one aside
  };
  const auto oldBulletins = [](MemoryFileSystem& files) {
    files.addFile("GLIMVORS.ANS", kOld);
    files.addFile("GLIMVORS.ASC", kOld);
  };
  const std::vector<Case> cases = {
      {"old bulletins", {}, oldBulletins,
       {"; GLIMVORS.ANS was already replaced, GLIMVORS.ASC was left as it was",
        "; GLIMVORS.ANS was already replaced, GLIMVORS.ASC was already replaced"}},
      {"new bulletins and the web page", {"--html"}, [](MemoryFileSystem&) {},
       {"; GLIMVORS.ANS was already written, GLIMVORS.ASC was left as it was, GLIMVORS.HTM was left as it was",
        "; GLIMVORS.ANS was already written, GLIMVORS.ASC was already written, GLIMVORS.HTM was left as it was",
        "; GLIMVORS.ANS was already written, GLIMVORS.ASC was already written, GLIMVORS.HTM was already written"}},
      {"a read-only ANSI bulletin",
       {},
       [](MemoryFileSystem& files) {
         files.addFile("GLIMVORS.ANS", kOld, 0444);
         files.addFile("GLIMVORS.ASC", kOld);
       },
       {"; the bulletins were left as they were",
        "; GLIMVORS.ANS was left as it was, GLIMVORS.ASC was already replaced"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRun run(false, kYear);
    testing::layBbs(run.files, {.settings = kSettings});
    c.lay(run.files);
    run.commandLine(c.arguments);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {nothing};
    for (const std::string& line : c.lines) expected.push_back(before + line);
    EXPECT_EQ(run.process.stopLines, expected);
  }
  // A dry run, and a run that stops before the bulletins, never change it.
  for (const std::vector<std::string_view>& arguments : {std::vector<std::string_view>{"-n"},
                                                         std::vector<std::string_view>{"-C", "nowhere"}}) {
    SCOPED_TRACE(arguments.back());
    MemoryRun run(false, kYear);
    testing::layBbs(run.files, {.settings = kSettings});
    run.commandLine(arguments);
    EXPECT_EQ(run.process.stopLines, std::vector<std::string>{nothing});
  }
}

TEST(TruthfulRun, OffATerminalNothingIsDrawnAndTheBulletinsAreTheSame) {
  // The first argument says whether the output is a terminal, the only difference between the two
  // runs.
  MemoryRun screen(true, kYear);
  MemoryRun pipe(false, kYear);
  // Goes through pointers, so that the two runs themselves are changed and not copies.
  for (MemoryRun* run : {&screen, &pipe}) {
    testing::layBbs(run->files, {.settings = kSettings});
    run->run();
    EXPECT_EQ(run->status, 0);
  }
  // Shows that the terminal run does draw; otherwise the silence of the other would prove nothing.
  EXPECT_NE(screen.console.output, "");
  EXPECT_EQ(pipe.console.output, "");
  // Not even an empty write may reach the output.
  EXPECT_TRUE(pipe.console.writes.empty());
  EXPECT_EQ(pipe.files.contents(bulletin::kAnsiBulletinName), screen.files.contents(bulletin::kAnsiBulletinName));
  EXPECT_EQ(pipe.files.contents(bulletin::kPlainBulletinName), screen.files.contents(bulletin::kPlainBulletinName));
}

}  // namespace
}  // namespace glimvor
