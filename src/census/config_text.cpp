#include "census/config_text.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace glimvor::census {

const std::array<char32_t, 256> kCodePage437 = [] {
  constexpr std::array<char32_t, 128> kUpperHalf = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
  };
  std::array<char32_t, 256> table{};
  for (std::size_t byte = 0; byte < 128; ++byte) table[byte] = static_cast<char32_t>(byte);
  std::copy(kUpperHalf.begin(), kUpperHalf.end(), table.begin() + 128);
  return table;
}();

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

char codePage437ByteOf(char32_t codePoint) {
  const auto found = std::find(kCodePage437.begin(), kCodePage437.end(), codePoint);
  return found == kCodePage437.end() ? kNoSuchCharacter : static_cast<char>(found - kCodePage437.begin());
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
