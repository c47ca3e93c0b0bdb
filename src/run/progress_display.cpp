#include "run/progress_display.h"

#include <algorithm>
#include <charconv>

namespace glimvor::run {

void showTitle(platform::Console& console) {
  console.clearScreen();
  console.write("\n");
  console.write(kTitle);
  console.write("\n\n");
}

CounterText::CounterText(std::string_view lead, std::int32_t count)
    : leadSize_(std::min(lead.size(), kMaxLead)), size_(leadSize_), count_(count) {
  std::copy_n(lead.begin(), leadSize_, bytes_.begin());
  format(count);
  takeShortBytes();
}

void CounterText::set(std::int32_t count) {
  // Counting on from 0 or more, short of the largest count: in unsigned
  // arithmetic one past the largest count is negative again.
  if (count > 0 && static_cast<std::uint32_t>(count) == static_cast<std::uint32_t>(count_) + 1) {
    countOn();
  } else {
    format(count);
  }
  count_ = count;
  takeShortBytes();
}

void CounterText::takeShortBytes() {
  const bool isShortSize = size_ >= platform::ShortBytes::kMinSize && size_ <= platform::ShortBytes::kMaxSize;
  piece_ = isShortSize ? platform::ShortBytes::of(text()) : platform::ShortBytes{};
}

// Only for a count of 0 or more: its digits never start with a sign.
void CounterText::countOn() {
  std::size_t digit = size_;
  while (digit > leadSize_ && bytes_[digit - 1] == '9') bytes_[--digit] = '0';
  if (digit > leadSize_) {
    ++bytes_[digit - 1];
    return;
  }
  // All nines have turned to zeros: the count gains a leading 1.
  bytes_[leadSize_] = '1';
  bytes_[size_++] = '0';
}

void CounterText::format(std::int32_t count) {
  char* const digits = bytes_.data() + leadSize_;
  size_ = leadSize_ + static_cast<std::size_t>(std::to_chars(digits, bytes_.data() + bytes_.size(), count).ptr - digits);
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
  console_.write("\n\n");
  console_.write(kCounterLabel);
  console_.writeNumber(0);
  console_.present();
}

}  // namespace glimvor::run
