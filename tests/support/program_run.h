#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace glimvor::testing {

// Whether `tool` is a command on the PATH, for tests that skip without it.
bool haveTool(const std::string& tool);

// The result of a program run to its end.
struct ProgramRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `program` with `arguments` in `folder`, standard output and standard
// error captured.
ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments = {});

// Runs the command `argv` (a program found on the PATH, and its arguments)
// in `folder`, with standard output and standard error captured; `exitSignal`
// tells the signal that ended it, if one did.
struct CommandRun : ProgramRun {
  int exitSignal = 0;
};
// `straceArguments` as a command that runs strace with them; the leak checker
// of a sanitized build, which cannot work under ptrace, is turned off for it.
std::vector<std::string> straceCommand(const std::vector<std::string>& straceArguments);

CommandRun runCommand(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::function<void(pid_t)>& whileRunning = {});

}  // namespace glimvor::testing
