/*
 * Pins down how the settings text becomes three fields, and which states of the file count as
 * failures. The table cases lay GLIMVOR.CFG in an in-memory file system and call readSettings; the
 * width and space checks hand text straight to parseSettings and spaceCutsDataDirectory. The
 * failure tests use the same file system with faults and hooks that act during a read. Expected
 * values rest on two limits: a read takes at most 126 characters, its line feed included, and a
 * name keeps at most 49.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "census/settings.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"

namespace glimvor::census {
namespace {

struct SettingsCase {
  const char* what;
  std::string file;  // the bytes on disk
  Settings expected;
};

const platform::FixedClock kClock(2026);

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// The file goes through the in-memory platform, so text-mode reading is part
// of every case just as on disk.
Settings readFrom(const std::string& file) {
  platform::MemoryFileSystem files;
  files.addFile("GLIMVOR.CFG", file);
  const SettingsRead read = readSettings(files, kClock);
  // A non-fatal check, because gtest's ASSERT macros return without a value and so do not compile
  // in a function that returns Settings.
  EXPECT_FALSE(read.failure);
  return read.settings;
}

// Three successive reads give the BBS name, the sysop name and the data directory. A tab or DEL
// ends any of them, a space only the data directory. The rest of an overlong line becomes the next
// field and shifts the later ones. New rows need care with hex escapes: a digit or a letter a to f
// straight after one is taken into it, so the literal has to be split there.
TEST(Settings, CleaningAndLineSplitting) {
  // 114 is 126 less the 12 characters of "Example BBS\t", so the first read stops just before
  // WXYZ. The second read gets WXYZ as the sysop name, and the third gets "The Sysop", which its
  // space cuts to "The".
  const std::string tail118 = repeated('y', 114) + "WXYZ";
  // The binary junk row passes its length, 21, because a string built from a bare literal would
  // stop at the NUL inside it.
  const std::vector<SettingsCase> cases = {
      {"the example file", "Example BBS\r\nThe Sysop\r\nC:\\BBS\\DATA\\\r\n",
       {"Example BBS", "The Sysop", "C:\\BBS\\DATA\\"}},
      {"a tab ends the name", "Example\tBBS\r\nThe Sysop\r\nDATA\\\r\n", {"Example", "The Sysop", "DATA\\"}},
      {"a tab and 60 more characters", "Example BBS\t" + repeated('x', 60) + "\r\nS\r\nD\r\n",
       {"Example BBS", "S", "D"}},
      {"code page 437 letters stay", "Caf\x82 BBS \x80\xFF\r\nJos\x82\r\nD\xA4\\\r\n",
       {"Caf\x82 BBS \x80\xFF", "Jos\x82", "D\xA4\\"}},
      {"DEL ends a name as the other control characters do", "Exam\x7Fple\r\nS\x7F\r\nDA\x7FTA\\\r\n",
       {"Exam", "S", "DA"}},
      {"leading and trailing spaces of a name stay", "  Example BBS  \r\n The Sysop \r\n\r\n",
       {"  Example BBS  ", " The Sysop ", ""}},
      {"a space ends the data directory", "N\r\nS\r\nC:\\BBS DATA\\\r\n", {"N", "S", "C:\\BBS"}},
      {"a trailing space leaves the data directory", "N\r\nS\r\nC:\\BBS\\DATA\\ \r\n", {"N", "S", "C:\\BBS\\DATA\\"}},
      {"an empty third line", "N\r\nS\r\n\r\n", {"N", "S", ""}},
      {"a line of 130 characters reads as two",
       "Example BBS\t" + tail118 + "\r\nThe Sysop\r\nC:\\BBS\\DATA\\\r\n", {"Example BBS", "WXYZ", "The"}},
      {"a line of exactly 126 characters leaves its line feed to the next read",
       repeated('a', 126) + "\r\nThe Sysop\r\nC:\\BBS\\DATA\\\r\n", {repeated('a', 49), "", "The"}},
      {"a line of 125 characters is read whole", repeated('a', 125) + "\r\nThe Sysop\r\nC:\\BBS\\DATA\\\r\n",
       {repeated('a', 49), "The Sysop", "C:\\BBS\\DATA\\"}},
      {"carriage returns alone end no line", "Example BBS\rThe Sysop\rC:\\BBS\\DATA\\\r",
       {"Example BBSThe SysopC:\\BBS\\DATA\\", "", ""}},
      {"a carriage return inside a line is dropped", "Example\rBBS\r\nS\r\nD\r\n", {"ExampleBBS", "S", "D"}},
      {"an end-of-file mark ends the text", "Example BBS\r\n\x1AThe Sysop\r\nC:\\BBS\\DATA\\\r\n",
       {"Example BBS", "", ""}},
      {"an end-of-file mark inside a line", "Exam\x1Aple BBS\r\nS\r\nD\r\n", {"Exam", "", ""}},
      {"a file that ends after its first line", "Example BBS\r\n", {"Example BBS", "", ""}},
      {"no line feed at all", "Example BBS", {"Example BBS", "", ""}},
      {"a last line without its line feed", "N\nS\nDATA\\", {"N", "S", "DATA\\"}},
      {"an empty file", "", {"", "", ""}},
      {"49 characters fit", repeated('b', 49) + "\r\n" + repeated('c', 49) + "\r\n" + repeated('d', 49),
       {repeated('b', 49), repeated('c', 49), repeated('d', 49)}},
      {"a data directory keeps every character of its line",
       "N\r\nS\r\n/srv/bulletin-board/nodes/main-node/data-files/" + repeated('e', 77) + "\r\n",
       {"N", "S", "/srv/bulletin-board/nodes/main-node/data-files/" + repeated('e', 77)}},
      {"a data directory of a whole read", "N\r\nS\r\n" + repeated('d', 130) + "\r\n",
       {"N", "S", repeated('d', 126)}},
      {"50 characters and more are cut to 49", repeated('b', 50) + "\r\n" + repeated('c', 80) + "\r\nD\r\n",
       {repeated('b', 49), repeated('c', 49), "D"}},
      {"a terminator past the first 50 characters does not count", repeated('b', 60) + "\t\r\nS\r\nD\r\n",
       {repeated('b', 49), "S", "D"}},
      {"binary junk", std::string("\x01\x02Name\r\n\x1B[2JS\r\n\xFF\xFE\0D\r\n", 21), {"", "", "\xFF\xFE"}},
      {"lines after the third play no part", "N\r\nS\r\nD\r\nmore\r\nand more\r\n", {"N", "S", "D"}},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Settings got = readFrom(c.file);
    EXPECT_EQ(got.bbsName, c.expected.bbsName);
    EXPECT_EQ(got.sysopName, c.expected.sysopName);
    EXPECT_EQ(got.dataDirectory, c.expected.dataDirectory);
  }
}

TEST(Settings, HugeSingleLineFillsEveryFieldFromItsOwnPiece) {
  // A 10 MB line: each read takes 126 characters, and only three are used.
  const Settings got = readFrom(repeated('x', 10 * 1024 * 1024));
  // The reads take characters 1 to 126, 127 to 252 and 253 to 378; the first two pieces are cut to
  // 49 as names. The extra parentheses keep the macro from splitting the braced list at its
  // commas.
  EXPECT_EQ(got, (Settings{repeated('x', 49), repeated('x', 49), repeated('x', 126)}));
}

// Absence is no error: the failure stays unset and the settings keep their defaults, unlike a file
// that exists but cannot be read.
TEST(Settings, MissingFileLeavesEveryFieldEmpty) {
  platform::MemoryFileSystem files;
  const SettingsRead read = readSettings(files, kClock);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.settings, Settings{});
}

TEST(Settings, AFileThatIsThereButCannotBeReadWholeIsAFailure) {
  using Kind = InputFailure::Kind;
  struct Case {
    const char* what;
    std::function<void(platform::MemoryFileSystem&)> lay;
    Kind kind;
  };
  const std::string good = "Example BBS\r\nThe Sysop\r\nDATA\\\r\n";
  const std::vector<Case> cases = {
      {"a directory in its place", [](auto& files) { files.addDirectory("GLIMVOR.CFG"); }, Kind::CannotOpen},
      {"no right to read it", [&](auto& files) { files.addFile("GLIMVOR.CFG", good, 0200); }, Kind::CannotOpen},
      {"a read error", [&](auto& files) {
         files.addFile("GLIMVOR.CFG", good);
         files.failOperation("read", std::make_error_code(std::errc::io_error));
       }, Kind::ReadError},
      {"changed under every read", [&](auto& files) {
         files.addFile("GLIMVOR.CFG", good);
         // Rewrites on each read without a condition, so no attempt sees a stable file and
         // readSettings has to give up.
         files.beforeRead = [&files, good](const std::string& path, int) { files.rewrite(path, good); };
       }, Kind::KeptChanging},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryFileSystem files;
    c.lay(files);
    const SettingsRead read = readSettings(files, kClock);
    EXPECT_EQ(read.failure.kind, c.kind);
    EXPECT_EQ(read.failure.path, "GLIMVOR.CFG");
  }
}

TEST(Settings, AFileChangedOnceIsReadAgain) {
  platform::MemoryFileSystem files;
  files.addFile("glimvor.cfg", "Old BBS\r\n");
  int opens = 0;
  files.beforeRead = [&](const std::string& path, int readsBefore) {
    // The order of the two tests matters: opens goes up only at the first read of an open, and
    // only the first open finds 0 and swaps the text. Open 1 is spoiled by the change, open 2 gets
    // "New BBS" and open 3 confirms it.
    if (readsBefore == 0 && opens++ == 0) files.rewrite(path, "New BBS\r\n");
  };
  const SettingsRead read = readSettings(files, kClock);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.settings.bbsName, "New BBS");
  // Modified just now, the new text counts only once a second read agrees.
  EXPECT_EQ(opens, 3);
}

TEST(Settings, NoFieldEverOutgrowsItsWidth) {
  // Every byte value at every position of a long line.
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    std::string file;
    // The bytes run through all 256 values and wrap, and the outer loop shifts the start. Value
    // 10, for instance, puts a line feed at position 0 and again at 256.
    for (int i = 0; i < 400; ++i) file += static_cast<char>((value + i) % 256);
    const Settings got = parseSettings(file);
    EXPECT_LE(got.bbsName.size(), kMaxFieldLength);
    EXPECT_LE(got.sysopName.size(), kMaxFieldLength);
    EXPECT_LE(got.dataDirectory.size(), kMaxLineLength);
  }
}

// Only text after the space makes the answer true: " data/" is cut to nothing and "data /" to
// "data", so both lose part of the path.
TEST(Settings, TellsWhenASpaceCutTheDataDirectoryShort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"B\nS\n data/\n", true},
      {"B\nS\ndata /\n", true},
      {"B\nS\nC:\\BBS DATA\\\r\n", true},
      {"B\nS\nDATA\\ \n", false},  // trailing spaces are only dropped
      {"B\nS\nDATA\\  \x1a", false},
      {"B\nS\ndata\t/\n", false},  // a tab ends the line's text as well
      {"B\nS\n\n", false},
      {"B\n", false},
  };
  for (const auto& [text, cut] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(spaceCutsDataDirectory(text), cut);
  }
}

}  // namespace
}  // namespace glimvor::census
