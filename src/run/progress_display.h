#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace glimvor::run {

// What the program calls itself on the console; one screen line, ASCII.
inline constexpr std::string_view kTitle = "Glimvor - the age distribution bulletin of your BBS";
// What is printed around the title and before the counter's label: the label
// starts on the row these line breaks lead to.
inline constexpr std::string_view kBeforeTitle = "\n";
inline constexpr std::string_view kAfterTitle = "\n\n";
inline constexpr std::string_view kBeforeLabel = "\n\n";
inline constexpr std::string_view kCounterLabel = "Processing: ";

// How many rows down `text` leads the cursor.
constexpr int lineBreaksIn(std::string_view text) {
  int breaks = 0;
  for (const char c : text) breaks += c == '\n' ? 1 : 0;
  return breaks;
}

// The counter stands right after its label, on the row the title leaves it on
// (a cleared screen starts at row 1, column 1).
inline constexpr int kCounterRow =
    1 + lineBreaksIn(kBeforeTitle) + lineBreaksIn(kTitle) + lineBreaksIn(kAfterTitle) + lineBreaksIn(kBeforeLabel);
inline constexpr int kCounterColumn = static_cast<int>(kCounterLabel.size()) + 1;
static_assert(kCounterRow == 6 && kCounterColumn == 13, "the counter has always stood at row 6, column 13");

// Clears the screen and prints the title, so the next text starts on row 4.
void showTitle(platform::Console& console);

// The live count of user records read.
class ProgressDisplay {
 public:
  // A counter drawn on `console`, which must outlive it.
  explicit ProgressDisplay(platform::Console& console);
  // Prints the label, two rows down, with the count 0 after it.
  void start();
  // Draws `count` over the previous one, in one single write.
  void show(std::int32_t count);
  // Clears the count drawn so far and draws 0, for a scan that starts again.
  void restart();

 private:
  platform::Console& console_;
  const std::string toCounter_;  // the cursor move to the count, built once
};

}  // namespace glimvor::run
