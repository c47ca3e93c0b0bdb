#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace glimvor::platform {

// The console on standard output: a screen when standard output is a terminal.
class TerminalConsole final : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  void reportError(std::string_view line) override;
  void printText(std::string_view text) override;

 protected:
  bool isScreen() const override { return screen_; }
  void deliver(std::string_view bytes) override;

 private:
  bool screen_;
};

class SystemClock final : public Clock {
 public:
  int currentYear() const override;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::optional<std::string> readText(std::string_view name, std::size_t limit) override;
  std::unique_ptr<InputFile> openForReading(std::string_view name) override;
  ReplaceTarget inspectForReplace(std::string_view name) override;
  std::error_code createTemporary(const ReplaceTarget& target, TemporaryFile& created) override;
  std::error_code rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
};

// The path DOS would open for `name`: `name` itself when it exists; otherwise
// "\" and "/" both separate directories and each part that does not exist as
// written is matched without regard to the case of A to Z. A name that cannot
// be matched comes back unchanged.
std::string findDosName(std::string_view name);

}  // namespace glimvor::platform
