/*
 * Checks the plain and the ANSI bulletin, first as a whole run leaves them in memory files, then
 * as composeBulletins returns them. The run's files are compared with expected texts, line by line
 * and then whole. The composed pair is compared with itself: each ANSI line but the last is played
 * on a model screen and must show the plain line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "support/example_bbs.h"
#include "support/memory_run.h"
#include "support/screen_model.h"

namespace glimvor {
namespace {

using testing::exampleUserFile;
using testing::expectedBulletin;
using testing::kExampleSettingsFile;

const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);

// Only CR LF ends a line, and a tail without one is marked: "a\r\nb" gives "a" and "b<no line
// end>", empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

void expectSameLines(const std::string& got, const std::string& want) {
  const std::vector<std::string> gotLines = linesOf(got);
  const std::vector<std::string> wantLines = linesOf(want);
  // Fatal, because the loop indexes both lists by the expected count.
  ASSERT_EQ(gotLines.size(), wantLines.size());
  for (std::size_t i = 0; i < wantLines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(gotLines[i], wantLines[i]);
  }
  EXPECT_EQ(got, want);
}

TEST(Bulletins, TheWorkedExampleByteForByte) {
  testing::MemoryRun run;
  testing::layBbs(run.files, {.users = exampleUserFile()});
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.console.errors.empty());
  const platform::MemoryFileSystem& files = run.files;

  const std::string plain = files.contents(kAsc).value_or("<missing>");
  EXPECT_EQ(plain.size(), 964u);
  expectSameLines(plain, expectedBulletin("example-1995.asc"));
  expectSameLines(files.contents(kAns).value_or("<missing>"), expectedBulletin("example-1995.ans"));
}

TEST(Bulletins, EveryAnsiLineShowsItsPlainLine) {
  const bulletin::BulletinPair pair =
      bulletin::composeBulletins({"Caf\x82 BBS", "", ""}, census::AgeCensus{7, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}});
  const std::vector<std::string> ansi = linesOf(pair.ansi());
  const std::vector<std::string> plain = linesOf(pair.plain());
  ASSERT_EQ(ansi.size(), bulletin::kBulletinLineCount);
  ASSERT_EQ(plain.size(), bulletin::kBulletinLineCount);
  for (std::size_t i = 0; i + 1 < ansi.size(); ++i) {  // the signature differs on purpose
    SCOPED_TRACE("line " + std::to_string(i + 1));
    // A fresh screen for each line, so its text lands on row 1 and no colour or cursor position
    // carries over.
    testing::ScreenModel screen;
    screen.play(ansi[i]);
    EXPECT_EQ(screen.row(1), plain[i]);
  }
  EXPECT_EQ(plain.back(), " ");
  // A search from position 0 backwards returns 0 only when the line begins with this sequence.
  EXPECT_EQ(ansi.back().rfind("\x1b[10C\x1b[0;30m", 0), 0u);
  EXPECT_NE(ansi.back().find("Glimvor"), std::string::npos);
}

}  // namespace
}  // namespace glimvor
