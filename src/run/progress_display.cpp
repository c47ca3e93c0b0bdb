#include "run/progress_display.h"

#include <string>

#include "census/user_file.h"

namespace glimvor::run {

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write("\n");
  console.write(kTitle);
  console.write("\n\n");
}

void ProgressDisplay::start() {
  console_.write("\n\n");
  console_.write(kCounterLabel);
  console_.writeNumber(0);
  console_.present();
}

void ProgressDisplay::show(std::int32_t count) {
  console_.moveCursor(kCounterColumn, kCounterRow);
  console_.writeNumber(count);
  console_.present();
}

void ProgressDisplay::restart() {
  // As wide as the widest count, so no digit of a longer one stays behind.
  const std::string blank(std::to_string(census::kMaxUsersRead).size(), ' ');
  console_.moveCursor(kCounterColumn, kCounterRow);
  console_.write(blank);
  show(0);
}

}  // namespace glimvor::run
