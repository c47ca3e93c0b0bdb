#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "run/progress_display.h"
#include "support/memory/recording_console.h"

namespace glimvor::run {
namespace {

using platform::RecordingConsole;

const std::string kRedrawLead = "\x1b[6;13H";

// The counter raises its last digit in place and writes anything else afresh;
// every redraw must be exactly what printing the count with "%d" gives.
TEST(ProgressCounter, EachRedrawIsTheCountAsPrintedAfresh) {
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

// Much output with no present() between: whatever its length, around the
// size of the console's buffer and past it, the redraw after it still goes
// out whole, and on a screen in the same single write.
TEST(ProgressCounter, ARedrawAfterALongUnpresentedWriteStaysWhole) {
  for (const bool screen : {true, false}) {
    for (std::size_t length = 64 * 1024 - 64; length <= 66 * 1024 + 64; ++length) {
      SCOPED_TRACE(::testing::Message() << "screen " << screen << ", " << length << " bytes");
      const std::string longText(length, 'x');
      RecordingConsole console(screen);
      ProgressDisplay progress(console);
      progress.start();
      progress.show(1);
      console.write(longText);
      progress.show(2);
      console.flush();
      ASSERT_EQ(console.output, "\r\n\r\nProcessing: 0" + kRedrawLead + "1" + longText + kRedrawLead + "2");
      if (screen) {
        ASSERT_EQ(console.writes.size(), 3u);
        ASSERT_EQ(console.writes[2], longText + kRedrawLead + "2");
      }
    }
  }
}

}  // namespace
}  // namespace glimvor::run
