#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace glimvor::platform {

// A console that keeps every byte, and each device write on its own, for tests.
class RecordingConsole final : public Console {
 public:
  explicit RecordingConsole(bool screen = true) : screen_(screen) {}

  std::string output;               // all bytes delivered, in order
  std::vector<std::string> writes;  // the same bytes, one entry per device write
  std::vector<std::string> errors;  // the lines reported as errors
  std::string printed;              // the plain text printed, kept apart from `output`

  void reportError(std::string_view line) override {
    flush();
    errors.emplace_back(line);
  }
  void printText(std::string_view text) override {
    flush();
    printed += text;
  }

 protected:
  bool isScreen() const override { return screen_; }
  void deliver(std::string_view bytes) override {
    output += bytes;
    writes.emplace_back(bytes);
  }

 private:
  bool screen_;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(int year) : year_(year) {}
  int currentYear() const override { return year_; }

 private:
  int year_;
};

// Files held in a map under their exact names; no case folding, no links.
class MemoryFileSystem final : public FileSystem {
 public:
  struct Entry {
    std::string bytes;
    unsigned permissions = 0644;
    bool directory = false;
  };
  std::map<std::string, Entry, std::less<>> entries;

  void addFile(const std::string& name, std::string bytes, unsigned permissions = 0644);
  void addDirectory(const std::string& name);
  // The bytes of a file, or nothing when there is no such file.
  std::optional<std::string> contents(std::string_view name) const;

  std::optional<std::string> readText(std::string_view name, std::size_t limit) override;
  std::unique_ptr<InputFile> openForReading(std::string_view name) override;
  ReplaceTarget inspectForReplace(std::string_view name) override;
  std::error_code createTemporary(const ReplaceTarget& target, TemporaryFile& created) override;
  std::error_code rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;

 private:
  const Entry* findFile(std::string_view name) const;
  int temporaries_ = 0;
};

}  // namespace glimvor::platform
