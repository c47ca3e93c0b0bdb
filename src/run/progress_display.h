#pragma once

#include <array>
#include <cstddef>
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

// The bytes of one redraw: a fixed lead (at most kMaxLead bytes) and then a
// count in decimal, as "%d" prints it. The digits are kept: a count one above
// the last is made by carrying through them in place, so the redraws of a
// scan format no number.
class CounterText {
 public:
  static constexpr std::size_t kMaxLead = 16;

  explicit CounterText(std::string_view lead, std::int32_t count = 0);
  void set(std::int32_t count);
  // set(count) where that only raises the last digit by one and the text is
  // a short piece; false, with nothing changed, otherwise.
  bool countOnQuickly(std::int32_t count);
  std::string_view text() const { return {bytes_.data(), size_}; }
  // The same bytes as a short piece, when the text is a short piece's size.
  bool isShort() const { return piece_.size != 0; }
  const platform::ShortBytes& shortBytes() const { return piece_; }

 private:
  static constexpr std::uint64_t kLastByteOne = std::uint64_t{1} << platform::ShortBytes::kLastByteShift;

  void countOn();
  void format(std::int32_t count);
  void takeShortBytes();

  // The lead, then room for "-2147483648".
  std::array<char, kMaxLead + 11> bytes_{};
  std::size_t leadSize_;
  std::size_t size_;
  std::int32_t count_;
  platform::ShortBytes piece_;  // size 0 when the text is not of a short piece's size
};

// The live count of user records read.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(platform::Console& console);
  // Prints the label, two rows down, with the count 0 after it.
  void start();
  // Draws `count` over the previous one; on a screen in one single write.
  void show(std::int32_t count);

 private:
  void showSlowly(std::int32_t count);

  platform::Console& console_;
  CounterText redraw_;  // the cursor move to the counter, then the count
};

// The step of nine counts in ten is written here, so that the scan's callback
// takes in the whole redraw: the last digit goes up by one, in the text and in
// its short piece alike, and the piece goes to the console in two stores.
// Anything else takes the general way, which draws the count the same.
inline bool CounterText::countOnQuickly(std::int32_t count) {
  const auto lastDigit = static_cast<char>(piece_.last >> platform::ShortBytes::kLastByteShift);
  if (count <= 0 || static_cast<std::uint32_t>(count) != static_cast<std::uint32_t>(count_) + 1 || !isShort() ||
      lastDigit == '9') {
    return false;
  }
  ++bytes_[size_ - 1];
  piece_.last += kLastByteOne;
  count_ = count;
  return true;
}

inline void ProgressDisplay::show(std::int32_t count) {
  if (redraw_.countOnQuickly(count) && console_.writeRawIfRoom(redraw_.shortBytes())) {
    console_.present();
    return;
  }
  showSlowly(count);
}

}  // namespace glimvor::run
