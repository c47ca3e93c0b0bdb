#include "run/progress_display.h"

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

}  // namespace glimvor::run
