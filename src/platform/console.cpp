#include "platform/console.h"

#include <charconv>

namespace glimvor::platform {
namespace {

// Off a screen, output goes out in pieces about this large.
constexpr std::size_t kBufferedChunk = 64 * 1024;
// Room past a full piece for what is added before the next present(): a
// counter redraw is under 20 bytes.
constexpr std::size_t kChunkSlack = 1024;

void appendNumber(std::string& out, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

// The buffer is taken whole at the start, so a long run never has it grow by
// doubling, with the old and the new copy both held for a moment: the peak
// memory stays the same for a user file of one record or of 32767.
Console::Console() { pending_.reserve(kBufferedChunk + kChunkSlack); }

void Console::clearScreen() { pending_ += "\x1b[2J\x1b[H"; }

void Console::moveCursor(int column, int row) {
  pending_ += "\x1b[";
  appendNumber(pending_, row);
  pending_ += ';';
  appendNumber(pending_, column);
  pending_ += 'H';
}

void Console::write(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') pending_ += '\r';
    pending_ += c;
  }
}

void Console::writeNumber(int value) { appendNumber(pending_, value); }

void Console::present() {
  if (isScreen() || pending_.size() >= kBufferedChunk) flush();
}

void Console::flush() {
  if (pending_.empty()) return;
  if (!silenced_) deliver(pending_);
  pending_.clear();
}

}  // namespace glimvor::platform
