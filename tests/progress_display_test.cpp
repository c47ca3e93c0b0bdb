#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "run/progress_display.h"
#include "support/memory/recording_console.h"
#include "support/memory_run.h"
#include "support/screen_model.h"
#include "support/user_file_builder.h"

namespace glimvor::run {
namespace {

using platform::RecordingConsole;
using testing::ScreenModel;

const std::string kRedrawLead = "\x1b[6;13H";

// A whole run over the user file `userFile`, on a terminal.
void runOver(testing::MemoryRun& run, const std::string& userFile) {
  testing::layBbs(run.files, {.users = userFile});
  run.run();
}

std::string recordsOf(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += testing::makeUserRecord("01-01-70", static_cast<std::uint32_t>(i));
  return bytes;
}

TEST(ProgressScreen, AfterAScanOf134Records) {
  testing::MemoryRun run;
  runOver(run, recordsOf(134));
  EXPECT_EQ(run.status, 0);
  ScreenModel screen;
  screen.play(run.console.output);
  EXPECT_EQ(screen.unknownSequences(), 0);
  EXPECT_EQ(screen.row(1), "");
  EXPECT_EQ(screen.row(2), std::string(kTitle));
  EXPECT_EQ(screen.row(3), "");
  EXPECT_EQ(screen.row(4), "");
  EXPECT_EQ(screen.row(5), "");
  EXPECT_EQ(screen.row(6), "Processing: 134");
  EXPECT_EQ(screen.row(7), "");
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 16);
}

TEST(ProgressScreen, EveryRedrawIsOneWriteAndShowsTheCountSoFar) {
  testing::MemoryRun run;
  runOver(run, recordsOf(134));
  ASSERT_EQ(run.console.writes.size(), 135u);  // the title and label, then one per record
  ScreenModel screen;
  for (std::size_t i = 0; i < run.console.writes.size(); ++i) {
    SCOPED_TRACE(i);
    screen.play(run.console.writes[i]);
    const std::string count = std::to_string(i);
    EXPECT_EQ(screen.row(6), "Processing: " + count);
    EXPECT_EQ(screen.cursorColumn(), kCounterColumn + static_cast<int>(count.size()));
    if (i > 0) {
      EXPECT_EQ(run.console.writes[i], kRedrawLead + count);
    }
  }
}

// Every redraw, whatever the count before it, is one write of exactly the
// cursor move and what printing the count with "%d" gives.
TEST(ProgressScreen, EachRedrawIsTheCountAsPrinted) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
  // The counts shown one after the other, from a fresh display.
  const std::vector<std::vector<std::int32_t>> runs = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},    // a whole first digit and the carry into two
      {98, 99, 100, 101},                     // each carry that gains a digit
      {998, 999, 1000, 1001},
      {9998, 9999, 10000, 10001},
      {99998, 99999, 100000, 100001},
      {109, 110, 119, 120, 199, 200},         // carries that keep the length, and jumps
      {32766, 32767},                         // the largest user file
      {kLargest - 2, kLargest - 1, kLargest}, // the largest count, ten digits
      {kLargest, 1, 2},                       // no step of one past the largest
      {-2, -1, 0, 1, 10, 9, 9, 8},            // signs, a count that repeats or goes down
      {kSmallest, kSmallest + 1},
  };
  for (const std::vector<std::int32_t>& counts : runs) {
    SCOPED_TRACE(counts.front());
    RecordingConsole console(true);
    ProgressDisplay progress(console);
    progress.start();
    for (const std::int32_t count : counts) {
      SCOPED_TRACE(count);
      progress.show(count);
      ASSERT_FALSE(console.writes.empty());
      EXPECT_EQ(console.writes.back(), kRedrawLead + std::to_string(count));
    }
    EXPECT_EQ(console.writes.size(), counts.size() + 1);
  }
}

TEST(ProgressScreen, FileShapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", ""},
      {"0", std::string(392, '\x1A')},
      {"2", recordsOf(2) + std::string(100, 'x')},
      {"3", recordsOf(3)},
  };
  for (const auto& [shown, bytes] : cases) {
    SCOPED_TRACE(bytes.size());
    testing::MemoryRun run;
    runOver(run, bytes);
    ScreenModel screen;
    screen.play(run.console.output);
    EXPECT_EQ(screen.row(6), "Processing: " + shown);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(ProgressScreen, NoUserFileStopsBeforeTheScreenIsTouched) {
  testing::MemoryRun run;
  run.run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console.output, "");
  EXPECT_EQ(run.console.errors, std::vector<std::string>{
                                "glimvor: cannot read userfile.dat: No such file or directory; no GLIMVOR.CFG in "
                                "/srv/bbs either"});
}

TEST(ProgressScreen, TitleFitsOneScreenLine) {
  EXPECT_LE(kTitle.size(), 79u);
  for (const char c : kTitle) EXPECT_TRUE(c >= ' ' && c <= '~');
}

}  // namespace
}  // namespace glimvor::run
