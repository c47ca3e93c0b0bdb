#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace glimvor::testing {

// Passes every call to another file system and counts them, so a test can
// tell whether a run touched any file at all.
class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  int calls() const { return calls_; }

  std::optional<std::string> readText(std::string_view name, std::size_t limit) override {
    ++calls_;
    return inner_.readText(name, limit);
  }
  std::unique_ptr<platform::InputFile> openForReading(std::string_view name) override {
    ++calls_;
    return inner_.openForReading(name);
  }
  platform::ReplaceTarget inspectForReplace(std::string_view name) override {
    ++calls_;
    return inner_.inspectForReplace(name);
  }
  std::error_code createTemporary(const platform::ReplaceTarget& target, platform::TemporaryFile& created) override {
    ++calls_;
    return inner_.createTemporary(target, created);
  }
  std::error_code rename(const std::string& from, const std::string& to) override {
    ++calls_;
    return inner_.rename(from, to);
  }
  void remove(const std::string& path) override {
    ++calls_;
    inner_.remove(path);
  }

 private:
  platform::FileSystem& inner_;
  int calls_ = 0;
};

}  // namespace glimvor::testing
