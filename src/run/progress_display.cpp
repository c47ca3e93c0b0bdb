#include "run/progress_display.h"

#include <charconv>
#include <string>

namespace glimvor::run {
namespace {

void writeNumber(platform::Console& console, std::int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  console.write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

}  // namespace

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write("\n");
  console.write(kTitle);
  console.write("\n\n");
}

void ProgressDisplay::start() {
  console_.write("\n\n");
  console_.write(kCounterLabel);
  writeNumber(console_, 0);
  console_.present();
}

void ProgressDisplay::show(std::int32_t count) {
  console_.moveCursor(kCounterColumn, kCounterRow);
  writeNumber(console_, count);
  console_.present();
}

}  // namespace glimvor::run
