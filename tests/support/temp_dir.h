#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include <sys/types.h>

namespace glimvor::testing {

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);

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
