#include "census/config_text.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/cp437.h"

namespace glimvor::census {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
constexpr char kNoSuchCharacter = '?';

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-8 sequence at the front of `bytes`: its length and code point, or
// length 0 where the bytes are not one (overlong forms, surrogates and code
// points past U+10FFFF are not), or -1 where it is cut off by the end.
struct Sequence {
  int length;
  char32_t codePoint;
};

Sequence sequenceAt(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, lead};
  // The lead byte tells the length and the first bits; each length has a
  // smallest code point, below which the form is an overlong one.
  struct Form {
    unsigned char first, last, bits;
    int length;
    char32_t smallest;
  };
  static constexpr Form kForms[] = {{0xC2, 0xDF, 0x1F, 2, 0x80}, {0xE0, 0xEF, 0x0F, 3, 0x800},
                                    {0xF0, 0xF4, 0x07, 4, 0x10000}};
  const Form* form = std::find_if(std::begin(kForms), std::end(kForms),
                                  [lead](const Form& f) { return lead >= f.first && lead <= f.last; });
  if (form == std::end(kForms)) return {0, 0};
  const int length = form->length;
  const char32_t smallest = form->smallest;
  char32_t codePoint = lead & form->bits;
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return {-1, 0};
    const auto next = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (!isContinuation(next)) return {0, 0};
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) return {0, 0};
  return {length, codePoint};
}

// ASCII as it is, its control characters too (a tab stays a tab); above it
// the table read backwards. The glyphs DOS draws for the control bytes (a
// smiley for 1) are not taken back to those bytes, which would end a name
// where the sysop wrote a character: they are '?' like any other character
// code page 437 lacks.
char codePage437ByteOf(char32_t codePoint) {
  constexpr std::size_t kUpperHalf = 0x80;
  if (codePoint < kUpperHalf) return static_cast<char>(codePoint);
  const auto upper = platform::cp437::kUnicodeOf.begin() + kUpperHalf;
  const auto found = std::find(upper, platform::cp437::kUnicodeOf.end(), codePoint);
  return found == platform::cp437::kUnicodeOf.end() ? kNoSuchCharacter
                                                     : static_cast<char>(found - platform::cp437::kUnicodeOf.begin());
}

// `bytes` read as UTF-8 into code page 437, when they are valid UTF-8 with a
// multi-byte sequence among them; a sequence cut off at the end is dropped
// when `cutShort`.
std::optional<std::string> fromUtf8(std::string_view bytes, bool cutShort) {
  std::string text;
  bool multiByte = false;
  while (!bytes.empty()) {
    const Sequence sequence = sequenceAt(bytes);
    if (sequence.length == -1 && cutShort) break;
    if (sequence.length <= 0) return std::nullopt;
    multiByte = multiByte || sequence.length > 1;
    text += codePage437ByteOf(sequence.codePoint);
    bytes.remove_prefix(static_cast<std::size_t>(sequence.length));
  }
  if (!multiByte) return std::nullopt;
  return text;
}

}  // namespace

ConfigurationText configurationText(std::string_view bytes, bool cutShort) {
  const std::string_view firstLine = bytes.substr(0, bytes.find('\n'));
  if (bytes.starts_with(kUtf16LittleMark) || bytes.starts_with(kUtf16BigMark) ||
      firstLine.find('\0') != std::string_view::npos) {
    return {{}, true};
  }
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  std::optional<std::string> decoded = fromUtf8(bytes, cutShort);
  return {decoded ? std::move(*decoded) : std::string(bytes), false};
}

}  // namespace glimvor::census
