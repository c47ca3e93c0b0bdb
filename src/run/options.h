#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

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
  std::optional<std::string> folder;  // -C: the folder to run in
  std::optional<std::string> bulletinBase;  // -b: the bulletins' name without .ANS and .ASC
  bool page = false;  // --html: the web page BASE.HTM too
  bool json = false;  // --json: the census on standard output in place of the screen
  std::optional<std::string> history;  // --history: the file that keeps the census over time
  std::string problem;  // with UsageError: what is wrong, in a few words
};

// Reads the arguments (without the program's name) in order. The first
// error met is the one told; --json beside --verbose is one too. A line
// without one that asks for --help or --version gets the first of the two
// asked for.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

}  // namespace glimvor::run
