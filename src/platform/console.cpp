/*
 * Gathers output in one buffer that present() empties; reportError() goes through finishLine(),
 * and that through present(), so midLine_ is current before a line break is decided on.
 */
#include "platform/console.h"

#include "platform/ansi.h"

namespace glimvor::platform {

void Console::clearScreen() {
  gathered_ += ansi::kClearScreen;
  gathered_ += ansi::kCursorHome;
}

void Console::write(std::string_view text) {
  for (std::size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos; lineEnd = text.find('\n')) {
    gathered_ += text.substr(0, lineEnd);
    gathered_ += "\r\n";
    text.remove_prefix(lineEnd + 1);
  }
  gathered_ += text;
}

void Console::present() {
  if (gathered_.empty()) return;
  if (!silenced_) {
    deliver(gathered_);
    // Dropped text never moves the device's cursor, so silenced output leaves this unchanged.
    midLine_ = gathered_.back() != '\n';
  }
  gathered_.clear();
}

void Console::finishLine() {
  present();
  if (!midLine_ || !isScreen()) return;
  deliver("\r\n");
  midLine_ = false;
}

void Console::reportError(std::string_view line) {
  finishLine();
  deliverError(line);
}

}  // namespace glimvor::platform
