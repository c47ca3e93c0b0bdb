#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace glimvor::testing {

// Whether `tool` is a command on the PATH, for tests that skip without it.
bool haveTool(const std::string& tool);

// The lines of `text`, such as what a program printed, each without its line
// feed; a last line without one is a line too.
std::vector<std::string> splitLines(std::string_view text);

// The result of a program run to its end.
struct ProgramRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  int exitSignal = 0;   // the signal that ended it, if one did
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `program` with `arguments` in `folder`, standard output and standard
// error captured.
ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments = {});

// `straceArguments` as a command that runs strace with them; the leak checker
// of a sanitized build, which cannot work under ptrace, is turned off for it.
std::vector<std::string> straceCommand(const std::vector<std::string>& straceArguments);

// Runs the command `argv` (a program found on the PATH, and its arguments)
// in `folder` likewise; `whileRunning` is given the child's id before it is
// waited for.
ProgramRun runCommand(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::function<void(pid_t)>& whileRunning = {});

// The program that strace (process `strace`) runs; 0 until it has started.
pid_t tracedProgram(pid_t strace);
// Whether process `program` is inside, or stopped at the edge of, the system
// call `number` (SYS_fsync, say): where strace holds it with a delay.
bool inSystemCall(pid_t program, long number);

// A command started as runCommand starts it and not yet waited for, for runs
// side by side; its output goes to `capture` + ".out" and ".err".
struct StartedCommand {
  pid_t pid = -1;
  std::string capture;
};
StartedCommand startCommand(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                            const std::string& capture);
// Waits for `started` to end.
ProgramRun finishCommand(const StartedCommand& started);

}  // namespace glimvor::testing
