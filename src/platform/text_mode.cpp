/*
 * Turns raw bytes into DOS text: readTextMode fetches blocks of up to 4096 bytes and
 * appendTextMode filters each onto the same string until nothing more can count.
 */
#include "platform/text_mode.h"

#include <array>

namespace glimvor::platform {

bool appendTextMode(std::string& text, std::string_view raw, std::size_t limit) {
  for (const char c : raw) {
    if (text.size() >= limit || c == kEndOfFileMark) return false;
    if (c != '\r') text += c;
  }
  // Text that fills up on the last byte also ends reading: with limit 3, "a\rbc" gives "abc" and
  // false.
  return text.size() < limit;
}

std::error_code readTextMode(InputFile& file, std::size_t limit, std::string& text) {
  std::array<unsigned char, 4096> raw;
  for (;;) {
    const ReadResult got = file.read(raw);
    const std::string_view piece(reinterpret_cast<const char*>(raw.data()), got.bytes);
    if (!appendTextMode(text, piece, limit)) return {};
    // Checked after the append, so text read before the error is kept.
    if (got.error) return got.error;
    if (got.bytes < raw.size()) return {};
  }
}

}  // namespace glimvor::platform
