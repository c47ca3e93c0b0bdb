#include "platform/console.h"

#include "platform/cp437_ansi.h"

#include <algorithm>
#include <charconv>

namespace glimvor::platform {

ShortBytes ShortBytes::of(std::string_view bytes) {
  ShortBytes piece;
  piece.size = bytes.size();
  std::memcpy(&piece.first, bytes.data(), kWord);
  std::memcpy(&piece.last, bytes.data() + bytes.size() - kWord, kWord);
  return piece;
}

// The buffer is taken whole at the start, so a long run never has it grow by
// doubling, with the old and the new copy both held for a moment: the peak
// memory stays the same for a user file of one record or of 32767. Left
// uninitialised, it costs no page until output reaches it.
Console::Console()
    : buffer_(new char[kBufferedChunk + kChunkSlack]), capacity_(kBufferedChunk + kChunkSlack) {}

std::string Console::cursorMoveBytes(int column, int row) { return ansi::cursorTo(column, row); }

void Console::clearScreen() {
  writeRaw(ansi::kClearScreen);
  writeRaw(ansi::kCursorHome);
}

void Console::moveCursor(int column, int row) { writeRaw(cursorMoveBytes(column, row)); }

void Console::write(std::string_view text) {
  for (std::size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos; lineEnd = text.find('\n')) {
    writeRaw(text.substr(0, lineEnd));
    writeRaw("\r\n");
    text.remove_prefix(lineEnd + 1);
  }
  writeRaw(text);
}

void Console::writeRaw(std::string_view bytes) {
  if (bytes.size() > capacity_ - used_) {
    appendGrowing(bytes);
    return;
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void Console::writeNumber(int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  writeRaw(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// Only more output between two present()s than the buffer holds comes here;
// on a screen it must still leave in one write, so the buffer grows rather
// than being handed over early.
void Console::appendGrowing(std::string_view bytes) {
  const std::size_t needed = used_ + bytes.size();
  const std::size_t capacity = std::max(needed, 2 * capacity_);
  std::unique_ptr<char[]> larger(new char[capacity]);
  std::memcpy(larger.get(), buffer_.get(), used_);
  std::memcpy(larger.get() + used_, bytes.data(), bytes.size());
  buffer_ = std::move(larger);
  capacity_ = capacity;
  used_ = needed;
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
