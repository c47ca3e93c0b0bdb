#include "platform/posix_platform.h"
#include "run/run.h"

int main() {
  glimvor::platform::TerminalConsole console;
  glimvor::platform::PosixFileSystem files;
  const glimvor::platform::SystemClock clock;
  return glimvor::run::runGlimvor({console, files, clock});
}
