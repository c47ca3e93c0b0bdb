#include <string>

#include "platform/posix_platform.h"
#include "run/run.h"

int main() {
  glimvor::platform::installSignalHandling();
  glimvor::platform::TerminalConsole console;
  // Before anything is opened: see rights.h.
  if (const std::string problem = glimvor::platform::takeFolderOwnersRights(); !problem.empty()) {
    console.reportError("glimvor: " + problem);
    return 1;
  }
  glimvor::platform::PosixFileSystem files;
  const glimvor::platform::SystemClock clock;
  return glimvor::run::runGlimvor({console, files, clock});
}
