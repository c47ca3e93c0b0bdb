/*
 * Runs the program over in-memory parts and cuts what it printed into lines for tests to compare.
 * A later run replaces the status but adds to the console's text.
 */
#include "support/memory_run.h"

#include <algorithm>

#include "census/settings.h"
#include "run/command_line.h"
#include "support/program_run.h"

namespace glimvor::testing {

void MemoryRun::in(platform::FileSystem& on, const run::RunOptions& options) {
  status = run::runGlimvor({console, on, clock, process}, options);
}

void MemoryRun::commandLineIn(platform::FileSystem& on, std::vector<std::string_view> arguments) {
  status = run::runCommandLine(arguments, {console, on, clock, process});
}

std::vector<std::string> MemoryRun::printedLines(std::size_t first) const {
  const std::vector<std::string> lines = splitLines(console.printed);
  return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end()};
}

std::vector<std::string> MemoryRun::fates() const {
  const std::vector<std::string> lines = printedLines();
  // With fewer than two lines, stepping back two would leave the vector, so what there is comes
  // back.
  return lines.size() < 2 ? lines : std::vector<std::string>(lines.end() - 2, lines.end());
}

bulletin::BulletinPair expectedBulletins(const census::AgeCensus& census, const std::string& settings) {
  return bulletin::composeBulletins(census::parseSettings(settings), census);
}

}  // namespace glimvor::testing
