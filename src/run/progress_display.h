#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// The bytes of one redraw: a fixed lead (at most kMaxLead bytes) and then a
// count in decimal, as "%d" prints it. The usual step, one up from a count
// whose last digit is not a 9, raises that digit in place; any other count is
// written into the same fixed buffer afresh. No redraw allocates.
class CounterText {
 public:
  static constexpr std::size_t kMaxLead = 16;

  // The text of `lead` followed by `count`.
  explicit CounterText(std::string_view lead, std::int32_t count = 0);
  // Makes the count `count`, whatever it was.
  void set(std::int32_t count);
  // set(count) where that is the usual step and the text is a short piece;
  // false, with nothing changed, otherwise.
  bool countOnQuickly(std::int32_t count);
  // The text; spelled out anew from the short piece where there is one, since
  // the quick steps change only that.
  std::string_view text();
  // The same bytes as a short piece, when the text is a short piece's size.
  bool isShort() const { return piece_.size != 0; }
  const platform::ShortBytes& shortBytes() const { return piece_; }

 private:
  static constexpr std::uint64_t kLastByteOne = std::uint64_t{1} << platform::ShortBytes::kLastByteShift;
  // No count: the value of quickNext_ when the next step is not a quick one.
  static constexpr std::int64_t kNoQuickStep = std::int64_t{1} << 40;

  static char lastByte(std::uint64_t word) { return static_cast<char>(word >> platform::ShortBytes::kLastByteShift); }

  // The lead, then room for "-2147483648".
  std::array<char, kMaxLead + 11> bytes_{};
  std::size_t leadSize_;
  std::size_t size_;
  platform::ShortBytes piece_;  // size 0 when the text is not of a short piece's size
  // The one count that countOnQuickly() takes next, or kNoQuickStep; decided
  // at each step, so that taking one costs a single comparison. Past the
  // largest count it is a number no count can equal.
  std::int64_t quickNext_ = kNoQuickStep;
};

// The live count of user records read.
class ProgressDisplay {
 public:
  // A counter drawn on `console`, which must outlive it.
  explicit ProgressDisplay(platform::Console& console);
  // Prints the label, two rows down, with the count 0 after it.
  void start();
  // Draws `count` over the previous one; on a screen in one single write.
  void show(std::int32_t count);
  // Clears the count drawn so far and draws 0, for a scan that starts again.
  void restart();

 private:
  void showSlowly(std::int32_t count);

  platform::Console& console_;
  CounterText redraw_;  // the cursor move to the counter, then the count
};

// The step of nine counts in ten is written here, so that the scan's callback
// takes in the whole redraw: the last digit of the short piece goes up by one
// and the piece goes to the console in two stores. Anything else takes the
// general way, which draws the count the same.
inline bool CounterText::countOnQuickly(std::int32_t count) {
  if (count != quickNext_) return false;
  piece_.last += kLastByteOne;
  quickNext_ = lastByte(piece_.last) == '9' ? kNoQuickStep : std::int64_t{count} + 1;
  return true;
}

inline void ProgressDisplay::show(std::int32_t count) {
  // Taken once: the stores into the console's buffer could alias the member,
  // which would otherwise be read again after them.
  platform::Console& console = console_;
  if (redraw_.countOnQuickly(count) && console.writeRawIfRoom(redraw_.shortBytes())) {
    console.present();
    return;
  }
  showSlowly(count);
}

}  // namespace glimvor::run
