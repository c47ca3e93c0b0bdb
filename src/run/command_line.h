#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace glimvor::run {

// The text --help prints.
extern const std::string_view kUsage;

// What a command line asks for. Options follow the GNU conventions: short ones
// may be bundled (-qC DIR, -CDIR), long ones abbreviated to any unambiguous
// beginning (an ambiguous one is an error naming the candidates), and an option argument given as --directory=DIR or --directory
// DIR; "--" ends the options. Any argument that is not an option is an error.
struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, UsageError };
  Action action = Action::Run;
  bool quiet = false;
  bool dryRun = false;
  bool verbose = false;
  std::optional<std::string> directory;
  std::optional<std::string> bulletinBase;  // -b: the bulletins' name without .ANS and .ASC
  bool page = false;  // --html: the web page BASE.HTM too
  bool json = false;  // --json: the census on standard output in place of the screen
  std::string problem;  // with UsageError: what is wrong, in a few words
};

// Reads the arguments (without the program's name) in order. The first
// error met is the one told; --json beside --verbose is one too. A line
// without one that asks for --help or --version gets the first of the two
// asked for.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The whole program behind main(): with no arguments, exactly runGlimvor.
// Returns the exit status: 0 done, 1 a failure of the run (or DIR could not
// be entered), 2 a usage error.
int runCommandLine(std::span<const std::string_view> arguments, const platform::Platform& platform);

}  // namespace glimvor::run
