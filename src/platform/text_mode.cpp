#include "platform/text_mode.h"

namespace glimvor::platform {

bool appendTextMode(std::string& text, std::string_view raw, std::size_t limit) {
  for (const char c : raw) {
    if (text.size() >= limit || c == kEndOfFileMark) return false;
    if (c != '\r') text += c;
  }
  return text.size() < limit;
}

}  // namespace glimvor::platform
