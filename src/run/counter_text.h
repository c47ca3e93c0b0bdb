#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// The counter's bytes, shaped for a redraw per record: most redraws change
// one digit and go to the console in two word stores.

namespace glimvor::run {

// A piece of output of 8 to 16 bytes held by value, as its first eight and its
// last eight bytes; they overlap when it is shorter than 16, and there the
// bytes of `last` are the ones that count. Something redrawn often can change
// a byte of it with arithmetic on a word and hand it over without reading
// back from memory the bytes it just changed one by one, which stalls the
// processor until that store is done (the redraw took twice as long).
struct ShortBytes {
  static constexpr std::size_t kWord = 8;
  static constexpr std::size_t kMinSize = kWord;
  static constexpr std::size_t kMaxSize = 2 * kWord;
  // Where the last byte of the piece sits in `last`, in bits.
  static constexpr int kLastByteShift = std::endian::native == std::endian::little ? 56 : 0;

  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t size = 0;

  // `bytes` must be kMinSize to kMaxSize long.
  static ShortBytes of(std::string_view bytes);
  // Puts the piece into `to`, which holds exactly `size` bytes: both words
  // land inside it, since size is never below a word.
  void copyTo(std::span<char> to) const {
    std::memcpy(to.data(), &first, kWord);
    std::memcpy(to.data() + to.size() - kWord, &last, kWord);
  }
};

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
  const ShortBytes& shortBytes() const { return piece_; }

 private:
  static constexpr std::uint64_t kLastByteOne = std::uint64_t{1} << ShortBytes::kLastByteShift;
  // No count: the value of quickNext_ when the next step is not a quick one.
  static constexpr std::int64_t kNoQuickStep = std::int64_t{1} << 40;

  static char lastByte(std::uint64_t word) { return static_cast<char>(word >> ShortBytes::kLastByteShift); }

  // The lead, then room for "-2147483648".
  std::array<char, kMaxLead + 11> bytes_{};
  std::size_t leadSize_;
  std::size_t size_;
  ShortBytes piece_;  // size 0 when the text is not of a short piece's size
  // The one count that countOnQuickly() takes next, or kNoQuickStep; decided
  // at each step, so that taking one costs a single comparison. Past the
  // largest count it is a number no count can equal.
  std::int64_t quickNext_ = kNoQuickStep;
};

// The step of nine counts in ten is written here, so that the scan's callback
// takes in the whole redraw: the last digit of the short piece goes up by one.
// Anything else takes the general way, which draws the count the same.
inline bool CounterText::countOnQuickly(std::int32_t count) {
  if (count != quickNext_) return false;
  piece_.last += kLastByteOne;
  quickNext_ = lastByte(piece_.last) == '9' ? kNoQuickStep : std::int64_t{count} + 1;
  return true;
}

}  // namespace glimvor::run
