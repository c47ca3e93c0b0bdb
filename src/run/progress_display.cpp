#include "run/progress_display.h"

#include <string>

#include "census/user_file.h"
#include "platform/ansi.h"

namespace glimvor::run {

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write(kBeforeTitle);
  console.write(kTitle);
  console.write(kAfterTitle);
}

ProgressDisplay::ProgressDisplay(platform::Console& console)
    : console_(console), redraw_(platform::ansi::cursorTo(kCounterColumn, kCounterRow)) {}

void ProgressDisplay::showSlowly(std::int32_t count) {
  redraw_.set(count);
  console_.writeRaw(redraw_.text());
  console_.present();
}

void ProgressDisplay::start() {
  console_.write(kBeforeLabel);
  console_.write(kCounterLabel);
  console_.writeRaw(CounterText({}, 0).text());
  console_.present();
}

void ProgressDisplay::restart() {
  // As wide as the widest count, so no digit of a longer one stays behind.
  const std::string blank(census::kMaxUsersReadDigits, ' ');
  console_.moveCursor(kCounterColumn, kCounterRow);
  console_.write(blank);
  showSlowly(0);
}

}  // namespace glimvor::run
