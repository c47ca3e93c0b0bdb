#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace glimvor::testing {

// Passes every call to another file system and counts them, so a test can
// tell whether a run touched any file at all: every read and every write
// starts with one of these two calls.
class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  int calls() const { return calls_; }

  platform::OpenedInput openForReading(std::string_view name) override {
    ++calls_;
    return inner_.openForReading(name);
  }
  platform::FoundTarget findReplaceTarget(std::string_view name) override {
    ++calls_;
    return inner_.findReplaceTarget(name);
  }

 private:
  platform::FileSystem& inner_;
  int calls_ = 0;
};

}  // namespace glimvor::testing
