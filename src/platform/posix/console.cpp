#include "platform/posix/console.h"

#include <unistd.h>

#include <string>

#include "platform/posix/fd.h"

namespace glimvor::platform {

TerminalConsole::TerminalConsole() : screen_(::isatty(STDOUT_FILENO) == 1) {}

// Console output is a courtesy: what cannot be written is dropped.
void TerminalConsole::deliver(std::string_view bytes) { (void)writeAll(STDOUT_FILENO, bytes); }

void TerminalConsole::deliverError(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)writeAll(STDERR_FILENO, text);
}

void TerminalConsole::printText(std::string_view text) {
  present();
  (void)writeAll(STDOUT_FILENO, text);
}

}  // namespace glimvor::platform
