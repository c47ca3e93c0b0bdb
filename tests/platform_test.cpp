/*
 * Checks how files are read: the text mode filter on plain strings, then PosixFileSystem and
 * findDosName on a real disk. The disk tests share the PosixFiles fixture, which makes a fresh
 * temporary folder the current directory, so the short relative names in them resolve there. Text
 * reads drop carriage returns and end at the 0x1A mark or the limit, while binary reads hand the
 * bytes over as they are.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "platform/posix_platform.h"
#include "platform/text_mode.h"
#include "support/temp_dir.h"

namespace glimvor::platform {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(TextMode, DropsCarriageReturnsAndStopsAtTheMark) {
  struct Case {
    std::string raw;
    std::size_t limit;
    std::string text;
    bool more;
  };
  // The limit counts kept characters, not raw ones: "a\r\r\rbcd" with limit 2 skips three carriage
  // returns, keeps a and b, and stops. The result is false once the mark or the limit has ended
  // the text, true when more input may follow. The row with a zero byte gives its length, as a
  // plain literal would end at that byte.
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", 100, "a\nb\n", true},
      {"\r\r\ra\rb", 100, "ab", true},
      {"one\n\x1Atwo\n", 100, "one\n", false},
      {"\x1A", 100, "", false},
      {"abcdef", 4, "abcd", false},
      {"a\r\r\rbcd", 2, "ab", false},
      {std::string("a\0b", 3), 100, std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string text;
    EXPECT_EQ(appendTextMode(text, c.raw, c.limit), c.more);
    EXPECT_EQ(text, c.text);
  }
}

TEST(TextMode, PiecesJoinAsOneText) {
  std::string text;
  EXPECT_TRUE(appendTextMode(text, "ab\r", 100));
  EXPECT_TRUE(appendTextMode(text, "\ncd", 100));
  // The literal is split because f is a hex digit and would otherwise become part of the \x1A
  // escape.
  EXPECT_FALSE(appendTextMode(text, "e\x1A" "f", 100));
  EXPECT_EQ(text, "ab\ncde");
}

// Runs in a temporary folder that is also the current directory.
class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so the old one is noted before the
    // change and put back in TearDown, which runs before dir_ is destroyed.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempDir dir_;
  PosixFileSystem files_;

 private:
  std::filesystem::path previous_;
};

TEST_F(PosixFiles, ReadsTextModeFromDisk) {
  writeFile("GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n\x1A" "C:\\after the mark\r\n");
  EXPECT_EQ(files_.readText("GLIMVOR.CFG", 1000), "Example BBS\nThe Sysop\n");
  EXPECT_EQ(files_.readText("GLIMVOR.CFG", 5), "Examp");
  EXPECT_EQ(files_.readText("MISSING.CFG", 1000), std::nullopt);
  std::filesystem::create_directory("FOLDER.CFG");
  EXPECT_EQ(files_.readText("FOLDER.CFG", 1000), std::nullopt);
}

TEST_F(PosixFiles, ReadsLongTextAcrossPieces) {
  std::string raw;
  // 18000 raw bytes, of which 5 out of each 6 are kept: 15000, well below the limit of 100000.
  for (int i = 0; i < 3000; ++i) raw += "line\r\n";
  writeFile("long.txt", raw);
  const auto text = files_.readText("long.txt", 100000);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 3000u * 5);
  EXPECT_EQ(text->find('\r'), std::string::npos);
}

TEST_F(PosixFiles, FindsNamesTheWayDosDoes) {
  std::filesystem::create_directories("bbs/data");
  writeFile("GLIMVOR.CFG", "x");
  writeFile("bbs/data/USERFILE.DAT", "x");
  // These two names need a file system that tells upper from lower case; on another the second
  // write would hit the first file.
  writeFile("both.txt", "lower");
  writeFile("BOTH.TXT", "upper");
  writeFile("odd\\name", "x");
  const std::string absolute = dir_.path().string();
  // An exact name wins over a match that ignores case, and so does a file with a real backslash in
  // its name over reading that backslash as a separator. A doubled separator counts as one. A name
  // that leads nowhere comes back unchanged, backslashes included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GLIMVOR.CFG", "GLIMVOR.CFG"},
      {"glimvor.cfg", "GLIMVOR.CFG"},
      {"Glimvor.Cfg", "GLIMVOR.CFG"},
      {"BBS\\DATA\\userfile.dat", "bbs/data/USERFILE.DAT"},
      {"bbs/DATA\\UserFile.Dat", "bbs/data/USERFILE.DAT"},
      {"BBS\\\\DATA\\userfile.dat", "bbs/data/USERFILE.DAT"},
      {absolute + "\\BBS\\DATA\\userfile.dat", absolute + "/bbs/data/USERFILE.DAT"},
      {"BOTH.TXT", "BOTH.TXT"},
      {"both.txt", "both.txt"},
      {"Both.txt", "BOTH.TXT"},  // several match: the first in byte order
      {"odd\\name", "odd\\name"},
      {"BBS\\DATAuserfile.dat", "BBS\\DATAuserfile.dat"},
      {"nowhere\\userfile.dat", "nowhere\\userfile.dat"},
      {"", ""},
  };
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findDosName(name), found);
  }
  EXPECT_EQ(files_.readText("both.TXT", 100), "upper");
  EXPECT_NE(files_.openForReading("bbs\\data\\userfile.dat"), nullptr);
}

TEST_F(PosixFiles, OpensBinaryFilesUnchangedAndReadOnly) {
  // The length 6 is needed because of the zero byte inside.
  const std::string bytes("a\r\n\x1A\0b", 6);
  writeFile("USERFILE.DAT", bytes);
  ::chmod("USERFILE.DAT", 0444);
  const auto file = files_.openForReading("userfile.dat");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> buffer(100);
  const ReadResult got = file->read(buffer);
  EXPECT_EQ(got.bytes, bytes.size());
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), bytes);
  // The first read took the whole file, so this one finds the end: 0 bytes.
  EXPECT_EQ(file->read(buffer).bytes, 0u);
  std::filesystem::create_directory("folder.dat");
  EXPECT_EQ(files_.openForReading("folder.dat"), nullptr);
  EXPECT_EQ(files_.openForReading("missing.dat"), nullptr);
}

TEST_F(PosixFiles, AnUnreadableFileCannotBeOpened) {
  // Permission bits do not stop root, so the opens below would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeFile("USERFILE.DAT", "x");
  writeFile("GLIMVOR.CFG", "x");
  ::chmod("USERFILE.DAT", 0);
  ::chmod("GLIMVOR.CFG", 0);
  EXPECT_EQ(files_.openForReading("USERFILE.DAT"), nullptr);
  EXPECT_EQ(files_.readText("GLIMVOR.CFG", 100), std::nullopt);
}

TEST(SystemClock, GivesAFourDigitYear) {
  const int year = SystemClock().currentYear();
  EXPECT_GE(year, 1000);
  EXPECT_LE(year, 9999);
}

}  // namespace
}  // namespace glimvor::platform
