#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace glimvor::run {

// What the program calls itself on the console; one screen line, ASCII.
inline constexpr std::string_view kTitle = "Glimvor - the age distribution bulletin of your BBS";
inline constexpr std::string_view kCounterLabel = "Processing: ";
// The counter stands right after its label, on the row the title leaves it on.
inline constexpr int kCounterColumn = 13;
inline constexpr int kCounterRow = 6;

// Clears the screen and prints the title, so the next text starts on row 4.
void showTitle(platform::Console& console);

// The live count of user records read.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(platform::Console& console) : console_(console) {}
  // Prints the label, two rows down, with the count 0 after it.
  void start();
  // Draws `count` over the previous one; on a screen in one single write.
  void show(std::int32_t count);
  // Clears the count drawn so far and draws 0, for a scan that starts again.
  void restart();

 private:
  platform::Console& console_;
};

}  // namespace glimvor::run
