/*
 * Writes the lead and the count into a fixed buffer and, when they make 8 to 16 bytes, keeps a
 * second copy as two words that the quick step can change. The buffer then lags behind those
 * words, so text() copies them back before it returns a view of it.
 */
#include "run/counter_text.h"

#include <algorithm>
#include <charconv>

namespace glimvor::run {

ShortBytes ShortBytes::of(std::string_view bytes) {
  ShortBytes piece;
  piece.size = bytes.size();
  std::memcpy(&piece.first, bytes.data(), kWord);
  // For 10 bytes this loads bytes 2 to 9, six of them also in `first`.
  std::memcpy(&piece.last, bytes.data() + bytes.size() - kWord, kWord);
  return piece;
}

CounterText::CounterText(std::string_view lead, std::int32_t count) : leadSize_(std::min(lead.size(), kMaxLead)) {
  std::copy_n(lead.begin(), leadSize_, bytes_.begin());
  set(count);
}

void CounterText::set(std::int32_t count) {
  char* const digits = bytes_.data() + leadSize_;
  size_ = leadSize_ + static_cast<std::size_t>(std::to_chars(digits, bytes_.data() + bytes_.size(), count).ptr - digits);
  const bool isShortSize = size_ >= ShortBytes::kMinSize && size_ <= ShortBytes::kMaxSize;
  piece_ = isShortSize ? ShortBytes::of(std::string_view(bytes_.data(), size_)) : ShortBytes{};
  // A negative count would need its sign reconsidered at -1; it takes the
  // general way instead.
  const bool quick = count >= 0 && isShort() && lastByte(piece_.last) != '9';
  // From 41 the next quick count is 42; from 49 a carry is needed, so set() must run again.
  quickNext_ = quick ? std::int64_t{count} + 1 : kNoQuickStep;
}

std::string_view CounterText::text() {
  if (isShort()) piece_.copyTo(std::span<char>(bytes_.data(), size_));
  return {bytes_.data(), size_};
}

}  // namespace glimvor::run
