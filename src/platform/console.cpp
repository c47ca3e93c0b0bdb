#include "platform/console.h"

#include <cstring>

#include "platform/ansi.h"

namespace glimvor::platform {

// The buffer is taken whole at the start, so a long run never has it grow by
// doubling, with the old and the new copy both held for a moment: the peak
// memory stays the same for a user file of one record or of 32767. Left
// uninitialised, it costs no page until output reaches it.
Console::Console()
    : buffer_(new char[kBufferedChunk + kChunkSlack]), capacity_(kBufferedChunk + kChunkSlack) {}

void Console::clearScreen() {
  writeRaw(ansi::kClearScreen);
  writeRaw(ansi::kCursorHome);
}

void Console::moveCursor(int column, int row) { writeRaw(ansi::cursorTo(column, row)); }

void Console::write(std::string_view text) {
  for (std::size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos; lineEnd = text.find('\n')) {
    writeRaw(text.substr(0, lineEnd));
    writeRaw("\r\n");
    text.remove_prefix(lineEnd + 1);
  }
  writeRaw(text);
}

void Console::writeRaw(std::string_view bytes) {
  const std::span<char> room = reserve(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

// Only more output between two present()s than the buffer holds comes here;
// on a screen it must still leave in one write, so the buffer grows rather
// than being handed over early.
void Console::growFor(std::size_t n) {
  const std::size_t capacity = std::max(used_ + n, 2 * capacity_);
  std::unique_ptr<char[]> larger(new char[capacity]);
  std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

void Console::presentGathered() {
  if (flushAt_ == 0) flushAt_ = isScreen() ? 1 : kBufferedChunk;
  if (used_ >= flushAt_) flush();
}

void Console::flush() {
  if (used_ == 0) return;
  if (!silenced_) {
    deliver(std::string_view(buffer_.get(), used_));
    midLine_ = buffer_[used_ - 1] != '\n';
  }
  used_ = 0;
}

void Console::finishLine() {
  flush();
  if (!midLine_ || !isScreen()) return;
  deliver("\r\n");
  midLine_ = false;
}

void Console::reportError(std::string_view line) {
  finishLine();
  deliverError(line);
}

}  // namespace glimvor::platform
