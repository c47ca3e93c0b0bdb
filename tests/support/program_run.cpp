/*
 * Starts commands as child processes, waits for them and returns how they ended and what they
 * printed. runProgram goes through runCommand, which is startCommand, an optional callback while
 * the child lives, then finishCommand. Output travels through two files named from `capture`,
 * written by the child and read by the parent after the wait. The strace helpers build such a
 * command and look at the running processes through /proc.
 */
#include "support/program_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/disk_files.h"
#include "support/temp_folder.h"

namespace glimvor::testing {

ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, folder);
}

bool haveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The children file lists process ids parted by spaces; atoi takes the first, and makes 0 of an
// empty text.
pid_t tracedProgram(pid_t strace) {
  const std::string children = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
  return static_cast<pid_t>(std::atoi(readFile(children).c_str()));
}

bool inSystemCall(pid_t program, long number) {
  const std::string call = readFile("/proc/" + std::to_string(program) + "/syscall");
  // The file begins with the call's number. Empty text is ruled out first because atol would turn
  // it into 0, itself a valid number.
  return !call.empty() && std::atol(call.c_str()) == number;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // With no line feed left, find gives npos and min turns it into the end of the text. "a\n\nb"
    // gives "a", "" and "b"; "a\n" gives just "a".
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> straceCommand(const std::vector<std::string>& straceArguments) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's own options stay, and detect_leaks=0 comes last because a later setting wins. env
  // replaces itself with strace, so the id startCommand returns is strace's own, as tracedProgram
  // needs.
  std::vector<std::string> argv = {"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0", "strace"};
  argv.insert(argv.end(), straceArguments.begin(), straceArguments.end());
  return argv;
}

ProgramRun runCommand(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::function<void(pid_t)>& whileRunning) {
  // Must live until finishCommand has read the captured files, since its destructor removes them.
  const TempFolder capture;
  const StartedCommand started = startCommand(argv, folder, capture / "run");
  if (whileRunning) whileRunning(started.pid);
  return finishCommand(started);
}

StartedCommand startCommand(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                            const std::string& capture) {
  // The child opens these paths after entering `folder`, the parent reads them from its own
  // directory, so `capture` should be absolute.
  const std::string outPath = capture + ".out";
  const std::string errPath = capture + ".err";
  std::vector<char*> args;
  // These pointers borrow from `argv`; execvp wants a null-terminated array and does not write to
  // the strings.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // As a shell that enters the folder would leave it.
  const std::string pwd = std::filesystem::absolute(folder).lexically_normal().string();
  // Whatever the test printed goes out once: the child's freopen would flush it again.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // A failed setup ends with 127, the same status as a command that could not be executed.
    if (::chdir(folder.c_str()) != 0 || ::setenv("PWD", pwd.c_str(), 1) != 0 || !std::freopen(outPath.c_str(), "wb", stdout) ||
        !std::freopen(errPath.c_str(), "wb", stderr)) {
      ::_exit(127);
    }
    // As from a terminal's shell, however the suite was started: a script's
    // background job ignores SIGINT and SIGQUIT, nohup SIGHUP, and the
    // program keeps a signal ignored from the start ignored.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fallback, nullptr);
    // The signal mask survives fork and exec, so a signal blocked in the test would otherwise stay
    // blocked in the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return {child, capture};
}

ProgramRun finishCommand(const StartedCommand& started) {
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  ProgramRun run;
  // An exit with 3 gives status 3 and signal 0; death by SIGTERM gives -1 and 15.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.output = readFile(started.capture + ".out");
  run.errors = readFile(started.capture + ".err");
  return run;
}

}  // namespace glimvor::testing
