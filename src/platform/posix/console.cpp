#include "platform/posix/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace glimvor::platform {
namespace {

// Console output is a courtesy: what cannot be written is dropped.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalConsole::TerminalConsole() : screen_(::isatty(STDOUT_FILENO) == 1) {}

TerminalConsole::~TerminalConsole() { flush(); }

void TerminalConsole::deliver(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

void TerminalConsole::deliverError(std::string_view line) {
  std::string text(line);
  text += '\n';
  writeAll(STDERR_FILENO, text);
}

void TerminalConsole::printText(std::string_view text) {
  flush();
  writeAll(STDOUT_FILENO, text);
}

}  // namespace glimvor::platform
