#include "run/progress_display.h"

#include <array>
#include <charconv>
#include <string>

#include "census/user_file.h"
#include "platform/ansi.h"

namespace glimvor::run {
namespace {

// `count` as "%d" prints it.
void writeCount(platform::Console& console, std::int32_t count) {
  std::array<char, 11> digits;  // room for "-2147483648"
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
  console.write(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

}  // namespace

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write(kBeforeTitle);
  console.write(kTitle);
  console.write(kAfterTitle);
}

ProgressDisplay::ProgressDisplay(platform::Console& console)
    : console_(console), toCounter_(platform::ansi::cursorTo(kCounterColumn, kCounterRow)) {}

void ProgressDisplay::start() {
  console_.write(kBeforeLabel);
  console_.write(kCounterLabel);
  writeCount(console_, 0);
  console_.present();
}

void ProgressDisplay::show(std::int32_t count) {
  console_.write(toCounter_);
  writeCount(console_, count);
  console_.present();
}

void ProgressDisplay::restart() {
  // As wide as the widest count, so no digit of a longer one stays behind.
  const std::string blank(census::kMaxUsersReadDigits, ' ');
  console_.write(toCounter_);
  console_.write(blank);
  show(0);
}

}  // namespace glimvor::run
