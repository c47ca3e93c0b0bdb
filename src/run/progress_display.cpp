#include "run/progress_display.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "census/user_file.h"

namespace glimvor::run {

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write(kBeforeTitle);
  console.write(kTitle);
  console.write(kAfterTitle);
}

CounterText::CounterText(std::string_view lead, std::int32_t count) : leadSize_(std::min(lead.size(), kMaxLead)) {
  std::copy_n(lead.begin(), leadSize_, bytes_.begin());
  set(count);
}

void CounterText::set(std::int32_t count) {
  char* const digits = bytes_.data() + leadSize_;
  size_ = leadSize_ + static_cast<std::size_t>(std::to_chars(digits, bytes_.data() + bytes_.size(), count).ptr - digits);
  const bool isShortSize = size_ >= platform::ShortBytes::kMinSize && size_ <= platform::ShortBytes::kMaxSize;
  piece_ = isShortSize ? platform::ShortBytes::of(std::string_view(bytes_.data(), size_)) : platform::ShortBytes{};
  // A negative count would need its sign reconsidered at -1; it takes the
  // general way instead.
  const bool quick = count >= 0 && isShort() && lastByte(piece_.last) != '9';
  quickNext_ = quick ? std::int64_t{count} + 1 : kNoQuickStep;
}

std::string_view CounterText::text() {
  if (isShort()) {
    std::memcpy(bytes_.data(), &piece_.first, platform::ShortBytes::kWord);
    std::memcpy(bytes_.data() + size_ - platform::ShortBytes::kWord, &piece_.last, platform::ShortBytes::kWord);
  }
  return {bytes_.data(), size_};
}

ProgressDisplay::ProgressDisplay(platform::Console& console)
    : console_(console), redraw_(platform::Console::cursorMoveBytes(kCounterColumn, kCounterRow)) {}

// Also where a quick count went through but the console had no room: set()
// then draws the same count again.
void ProgressDisplay::showSlowly(std::int32_t count) {
  redraw_.set(count);
  console_.writeRaw(redraw_.text());
  console_.present();
}

void ProgressDisplay::start() {
  console_.write(kBeforeLabel);
  console_.write(kCounterLabel);
  console_.writeNumber(0);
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
