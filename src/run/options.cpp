#include "run/options.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "bulletin/replace.h"
#include "run/messages.h"

namespace glimvor::run {

// One screen of a 25-row terminal, with the prompt after it; the rest is in
// the man page.
const std::string_view kUsage =
    "Usage: glimvor [OPTION]...\n"
    "Count the users of the BBS in the current directory by age and write its\n"
    "age-distribution bulletin twice: GLIMVORS.ANS (ANSI) and GLIMVORS.ASC (plain).\n"
    "\n"
    "  -C, --directory=DIR  run in DIR as if started there\n"
    "  -b, --bulletin=BASE  write the bulletins as BASE.ANS and BASE.ASC\n"
    "  -n, --dry-run        write nothing: report what a run would read and do\n"
    "  -q, --quiet          show nothing on the screen; errors still go to stderr\n"
    "  -v, --verbose        tell at the end what was counted and written\n"
    "      --html           write the bulletin as a web page too, GLIMVORS.HTM\n"
    "      --json           print the census as one JSON object, and nothing else\n"
    "      --history=FILE   keep the census, one JSON line a run, in FILE\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Off a terminal (a pipe, a file, cron) it shows nothing, as with -q.\n"
    "sudo clears $PWD, which root needs without -C: sudo glimvor -C \"$PWD\"\n"
    "See glimvor(1) for the user file, the rules as root and the refusals.\n"
    "\n"
    "Exit status:\n"
    "  0  done (a bulletin without any write permission is left as it is)\n"
    "  1  a bulletin or the history could not be written, an input could not\n"
    "       be read or was refused, or DIR could not be entered\n"
    "  2  a usage error\n";

namespace {

enum class Key { Directory, Bulletin, DryRun, Quiet, Verbose, Page, Json, History, Help, Version };

struct Option {
  std::string_view name;
  char letter;  // kNoLetter: only the long form
  bool takesArgument;
  Key key;
};

// Marks a row without a short form. It is a real char value, so findLetter has to refuse it before
// searching.
constexpr char kNoLetter = 0;

constexpr Option kOptions[] = {
    {"directory", 'C', true, Key::Directory},
    {"bulletin", 'b', true, Key::Bulletin},
    {"dry-run", 'n', false, Key::DryRun},
    {"quiet", 'q', false, Key::Quiet},
    {"verbose", 'v', false, Key::Verbose},
    {"html", kNoLetter, false, Key::Page},
    {"json", kNoLetter, false, Key::Json},
    {"history", kNoLetter, true, Key::History},
    {"help", 'h', false, Key::Help},
    {"version", 'V', false, Key::Version},
};

const Option* findLetter(char letter) {
  // Without this a NUL character inside a bundle would match the first row that has no letter,
  // html.
  if (letter == kNoLetter) return nullptr;
  const auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                               [letter](const Option& option) { return option.letter == letter; });
  return it == std::end(kOptions) ? nullptr : it;
}

// The long options that `name` is the whole or the beginning of: the one it
// names in full alone, else every one it begins.
std::vector<const Option*> findName(std::string_view name) {
  std::vector<const Option*> found;
  // Every name starts with the empty text, so "--=x" would otherwise be ambiguous among all the
  // options; with nothing found it is unrecognized instead.
  if (name.empty()) return found;
  for (const Option& option : kOptions) {
    // A full match discards the candidates gathered so far, so an option stays reachable even if
    // its name is also the beginning of another.
    if (option.name == name) return {&option};
    if (option.name.starts_with(name)) found.push_back(&option);
  }
  return found;
}

// Why a bulletin base (its extension already dropped) names no file to put
// .ANS and .ASC after, or nothing when it names one.
std::string whyNoFile(std::string_view given, std::string_view base) {
  std::string why;
  if (given.empty()) {
    why = "it is empty";
  } else if (base.empty()) {
    why = "nothing is left of it without its extension";
  } else if (base.back() == '/' || base.back() == '\\') {
    why = "it names a directory";
  } else {
    return {};
  }
  return why + "; give the bulletins' name without .ANS and .ASC, as in text/BULLET5";
}

// Starts from a fresh CommandLine, so no option read before the error survives in the result.
CommandLine usageError(std::string problem) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.problem = std::move(problem);
  return line;
}

// Takes in one recognised option. The first request for the help or the
// version is the one answered.
void apply(CommandLine& line, const Option& option, std::string_view argument) {
  const bool asked = line.action != CommandLine::Action::Run;
  switch (option.key) {
    case Key::Directory:
      line.directory = std::string(argument);
      break;
    case Key::Bulletin:
      line.bulletinBase = std::string(argument);
      break;
    case Key::DryRun:
      line.dryRun = true;
      break;
    case Key::Quiet:
      line.quiet = true;
      break;
    case Key::Verbose:
      line.verbose = true;
      break;
    case Key::Page:
      line.page = true;
      break;
    case Key::Json:
      line.json = true;
      break;
    case Key::History:
      line.history = std::string(argument);
      break;
    case Key::Help:
      if (!asked) line.action = CommandLine::Action::ShowHelp;
      break;
    case Key::Version:
      if (!asked) line.action = CommandLine::Action::ShowVersion;
      break;
  }
}

// Reads the arguments one by one; `next` is the index of the one to read.
class Reader {
 public:
  // Keeps only a view: the arguments and their text must outlive the reader.
  explicit Reader(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  CommandLine read() {
    while (next_ < arguments_.size()) {
      // Stepped on before the argument is examined, so next_ already points at the word an option
      // may take as its argument.
      const std::string_view argument = arguments_[next_++];
      if (argument == "--") {
        // Everything after "--" is an operand, and one is enough for an error, so the rest need no
        // look. A "--" at the very end is fine.
        if (next_ < arguments_.size()) noteStray(arguments_[next_]);
        break;
      }
      // A lone "-" and an empty argument count as stray. The length test also makes argument[1]
      // below valid.
      const bool option = argument.size() >= 2 && argument[0] == '-';
      if (!option) {
        noteStray(argument);
      } else if (argument[1] == '-') {
        if (!readLong(argument)) return line_;
      } else if (!readShort(argument)) {
        return line_;
      }
    }
    if (stray_) return usageError("unexpected argument '" + shown(*stray_) + "'");
    // Each wants standard output to itself.
    if (line_.json && line_.verbose) return usageError("options '--json' and '--verbose' cannot be combined");
    return line_;
  }

 private:
  // An argument other than an option is an error even beside --help, but
  // the options after it are still read, so that a bad one is named first.
  void noteStray(std::string_view argument) {
    if (!stray_) stray_ = argument;
  }

  // False at an error, which ends the reading.
  bool readLong(std::string_view argument) {
    const std::string_view body = argument.substr(2);
    // Only the first '=' separates: "--directory=a=b" gives the value "a=b". Without one, npos
    // makes the substr below take the whole body.
    const std::size_t equals = body.find('=');
    const std::vector<const Option*> found = findName(body.substr(0, equals));
    if (found.empty()) return fail("unrecognized option '" + shown(argument) + "'");
    if (found.size() > 1) return fail(ambiguity(argument, found));
    const Option* option = found.front();
    const std::string name = "'--" + std::string(option->name) + "'";
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (!option->takesArgument) return fail("option " + name + " doesn't allow an argument");
      value = body.substr(equals + 1);
    } else if (option->takesArgument) {
      if (next_ == arguments_.size()) return fail("option " + name + " requires an argument");
      // Taken whatever it looks like: "--directory --quiet" names a folder "--quiet". An empty
      // value after '=' does not lead here, so "--directory=" never consumes the next word.
      value = arguments_[next_++];
    }
    return take(*option, value);
  }

  // A bundle of letters: "-q", "-qC DIR", "-qCDIR".
  bool readShort(std::string_view argument) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const Option* option = findLetter(argument[i]);
      if (option == nullptr) return fail("invalid option -- '" + shown(argument.substr(i, 1)) + "'");
      if (!option->takesArgument) {
        apply(line_, *option, {});
        continue;
      }
      // The first letter that takes an argument ends the bundle. In "-qCDIR" q is applied, then C
      // takes "DIR"; in "-qC DIR" nothing is left after C and the next word is used.
      std::string_view value = argument.substr(i + 1);
      if (value.empty()) {
        if (next_ == arguments_.size()) {
          return fail("option requires an argument -- '" + std::string(1, option->letter) + "'");
        }
        value = arguments_[next_++];
      }
      return take(*option, value);
    }
    return true;
  }

  // Takes in an option with its argument, once the argument is known to be
  // fit; false at an error.
  bool take(const Option& option, std::string_view value) {
    if (option.key == Key::Bulletin) {
      const std::string_view base = bulletin::withoutBulletinExtension(value);
      if (const std::string why = whyNoFile(value, base); !why.empty()) {
        return fail("invalid argument '" + shown(value) + "' for '--" + std::string(option.name) + "': " + why);
      }
      value = base;
    }
    if (option.key == Key::History && value.empty()) {
      return fail("invalid argument '' for '--" + std::string(option.name) + "': it is empty; name the history file");
    }
    apply(line_, option, value);
    return true;
  }

  // Quotes the option without its value: "--ver=1" is reported as '--ver'.
  static std::string ambiguity(std::string_view argument, const std::vector<const Option*>& candidates) {
    const std::string_view written = argument.substr(0, argument.find('='));
    std::string problem = "option '" + shown(written) + "' is ambiguous; possibilities:";
    for (const Option* option : candidates) problem += " '--" + std::string(option->name) + "'";
    return problem;
  }

  // Returns false so that a caller can report and stop in one return statement; read then hands
  // out line_ as set here.
  bool fail(std::string problem) {
    line_ = usageError(std::move(problem));
    return false;
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  CommandLine line_;
  // Optional rather than an empty view, because an empty argument is itself a stray one.
  std::optional<std::string_view> stray_;
};

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) { return Reader(arguments).read(); }

}  // namespace glimvor::run
