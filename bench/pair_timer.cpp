// Times two commands against each other: a few warm-up runs of each, then
// PAIRS pairs run back to back, so that a load which comes and goes falls on
// both sides of a pair alike. The order inside a pair swaps from one pair to
// the next, so neither side always runs on the caches the other left behind.
//
//   pair_timer PAIRS WARMUP FOLDER OUTPUT -- COMMAND_A... --vs COMMAND_B...
//
// Each command runs in FOLDER with standard input from /dev/null and standard
// output into the file OUTPUT (a file, never a terminal), and must exit 0.
// The last line of output is machine-readable:
//   RESULT <median A ms> <median B ms> <median of the A/B ratios>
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
  std::vector<char*> argv;  // null-terminated
  std::string label;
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

// The wall time of one run from fork to reaped child, in milliseconds.
double timeOnce(const Command& command, const char* folder, const char* output) {
  const double start = nowMilliseconds();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("pair_timer: fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::chdir(folder) != 0 || ::dup2(in, STDIN_FILENO) < 0 ||
        ::dup2(out, STDOUT_FILENO) < 0) {
      std::perror("pair_timer: child setup");
      ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::execvp(command.argv[0], command.argv.data());
    std::perror("pair_timer: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("pair_timer: wait");
      std::exit(1);
    }
  }
  const double elapsed = nowMilliseconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pair_timer: %s failed (status %d)\n", command.label.c_str(), status);
    std::exit(1);
  }
  return elapsed;
}

void usage() {
  std::fprintf(stderr, "usage: pair_timer PAIRS WARMUP FOLDER OUTPUT -- COMMAND_A... --vs COMMAND_B...\n");
  std::exit(2);
}

void summarise(const char* name, const Command& command, const std::vector<double>& times) {
  std::printf("%s  %-40s median %8.3f ms   min %8.3f   max %8.3f\n", name, command.label.c_str(), median(times),
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::string_view(argv[5]) != "--") usage();
  const int pairs = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  const char* folder = argv[3];
  const char* output = argv[4];
  if (pairs < 1 || warmup < 0) usage();

  Command a;
  Command b;
  Command* filling = &a;
  for (int i = 6; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--vs" && filling == &a) {
      filling = &b;
      continue;
    }
    filling->argv.push_back(argv[i]);
    if (!filling->label.empty()) filling->label += ' ';
    filling->label += argv[i];
  }
  if (a.argv.empty() || b.argv.empty()) usage();
  a.argv.push_back(nullptr);
  b.argv.push_back(nullptr);

  for (int i = 0; i < warmup; ++i) {
    timeOnce(a, folder, output);
    timeOnce(b, folder, output);
  }
  std::vector<double> timesA;
  std::vector<double> timesB;
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    double ta = 0;
    double tb = 0;
    if (i % 2 == 0) {
      ta = timeOnce(a, folder, output);
      tb = timeOnce(b, folder, output);
    } else {
      tb = timeOnce(b, folder, output);
      ta = timeOnce(a, folder, output);
    }
    timesA.push_back(ta);
    timesB.push_back(tb);
    ratios.push_back(ta / tb);
  }
  summarise("A", a, timesA);
  summarise("B", b, timesB);
  std::printf("A/B per pair: median %.3f   min %.3f   max %.3f   (%d pairs after %d warm-up runs of each)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), pairs, warmup);
  std::printf("RESULT %.3f %.3f %.3f\n", median(timesA), median(timesB), median(ratios));
  return 0;
}
