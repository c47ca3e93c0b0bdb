// Times several commands in rounds: a few warm-up rounds, then ROUNDS rounds
// in each of which every command runs once, so that a load which comes and
// goes falls on all of them alike. The order turns by one place from one round
// to the next, so no command always runs on the caches another left behind.
//
//   round_timer ROUNDS WARMUP OUTPUT TABLE -- LABEL DIRECTORY COMMAND... [-- LABEL DIRECTORY COMMAND...]...
//
// Each command runs in its DIRECTORY with standard input from /dev/null and
// standard output into OUTPUT (a file, /dev/null or a terminal), and
// must exit 0. TABLE receives the wall time of every run, in milliseconds:
// a header line of the labels, then one line per round, tab-separated.
// Printed: for each command the median, minimum and maximum wall time and
// the median user and system time the kernel booked to it. A kernel that
// counts CPU time by ticks books a run of a few ms wholly to one side or the
// other, so for runs this short only the wall times tell.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Command {
  std::string label;
  const char* directory = nullptr;
  std::vector<char*> argv;  // null-terminated
  std::vector<double> wall, user, system;
};

struct Times {
  double wall, user, system;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double nowMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double milliseconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
}

// One run from fork to reaped child.
Times timeOnce(const Command& command, const char* output) {
  const double start = nowMilliseconds();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("round_timer: fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // $PWD as a shell's cd leaves it: the program finds its directory by that way.
    if (in < 0 || out < 0 || ::chdir(command.directory) != 0 || ::setenv("PWD", command.directory, 1) != 0 ||
        ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
      std::perror("round_timer: child setup");
      ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::execvp(command.argv[0], command.argv.data());
    std::perror("round_timer: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("round_timer: wait");
      std::exit(1);
    }
  }
  const double elapsed = nowMilliseconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "round_timer: %s failed (status %d)\n", command.label.c_str(), status);
    std::exit(1);
  }
  return {elapsed, milliseconds(usage.ru_utime), milliseconds(usage.ru_stime)};
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: round_timer ROUNDS WARMUP OUTPUT TABLE -- LABEL DIRECTORY COMMAND... [-- LABEL DIRECTORY COMMAND...]...\n");
  std::exit(2);
}

std::vector<Command> parseCommands(int argc, char** argv, int first) {
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      commands.emplace_back();
      continue;
    }
    if (commands.empty()) usage();
    Command& command = commands.back();
    if (command.label.empty()) {
      command.label = argv[i];
    } else if (command.directory == nullptr) {
      command.directory = argv[i];
    } else {
      command.argv.push_back(argv[i]);
    }
  }
  for (Command& command : commands) {
    if (command.argv.empty()) usage();
    command.argv.push_back(nullptr);
  }
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9) usage();
  const int rounds = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  const char* output = argv[3];
  const char* tablePath = argv[4];
  if (rounds < 1 || warmup < 0 || std::string_view(argv[5]) != "--") usage();
  std::vector<Command> commands = parseCommands(argc, argv, 5);
  const std::size_t n = commands.size();

  for (int round = 0; round < warmup; ++round) {
    for (const Command& command : commands) timeOnce(command, output);
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Command& command = commands[(static_cast<std::size_t>(round) + k) % n];
      const Times times = timeOnce(command, output);
      command.wall.push_back(times.wall);
      command.user.push_back(times.user);
      command.system.push_back(times.system);
    }
  }

  std::FILE* table = std::fopen(tablePath, "w");
  if (table == nullptr) {
    std::perror("round_timer: table");
    return 1;
  }
  for (std::size_t k = 0; k < n; ++k) std::fprintf(table, "%s%s", k ? "\t" : "", commands[k].label.c_str());
  std::fprintf(table, "\n");
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) std::fprintf(table, "%s%.4f", k ? "\t" : "", commands[k].wall[static_cast<std::size_t>(round)]);
    std::fprintf(table, "\n");
  }
  std::fclose(table);

  std::printf("%d rounds after %d warm-up rounds; wall times in ms; user and system time as the kernel books them\n",
              rounds, warmup);
  for (const Command& command : commands) {
    std::printf("  %-12s median %7.3f  min %7.3f  max %7.3f   user %6.3f  system %6.3f\n", command.label.c_str(),
                median(command.wall), *std::min_element(command.wall.begin(), command.wall.end()),
                *std::max_element(command.wall.begin(), command.wall.end()), median(command.user),
                median(command.system));
  }
  return 0;
}
