/*
 * Converts text one byte at a time: a byte is looked up in kUnicodeOf and its character appended
 * as UTF-8, except that a line break becomes a single LF and a zero byte becomes a space.
 */
#include "platform/cp437.h"

namespace glimvor::platform::cp437 {
namespace {

// Every character of the table lies below U+10000: one to three bytes.
void appendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The top five bits go into the lead byte and the low six into the next: U+00E9 gives C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string utf8FromCp437(std::string_view text) {
  std::string out;
  // No input byte yields more than three bytes, so the string never has to grow in the loop.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A CR is a line break only with an LF right after it; a lone CR goes through the table.
    if (byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (byte == '\r') ++i;
      out += '\n';
    } else if (byte == 0) {
      out += ' ';
    } else {
      appendUtf8(out, kUnicodeOf[byte]);
    }
  }
  return out;
}

}  // namespace glimvor::platform::cp437
