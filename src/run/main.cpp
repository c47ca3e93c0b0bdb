/*
 * Creates the POSIX console, files, clock and process, and lends them to runCommandLine(), whose
 * result becomes the exit status.
 */
#include <string_view>
#include <vector>

#include "platform/posix/platform.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  glimvor::platform::installSignalHandling();
  // Skips the program's name; with an argc of 0 the range is empty.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  glimvor::platform::TerminalConsole console;
  glimvor::platform::PosixFileSystem files;
  const glimvor::platform::SystemClock clock;
  glimvor::platform::PosixProcess process;
  return glimvor::run::runCommandLine(arguments, {console, files, clock, process});
}
