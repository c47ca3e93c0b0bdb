#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace glimvor::platform {

// A console that keeps every byte, and each device write on its own, for tests.
class RecordingConsole final : public Console {
 public:
  explicit RecordingConsole(bool screen = true) : screen_(screen) {}

  std::string output;               // all bytes delivered, in order
  std::vector<std::string> writes;  // the same bytes, one entry per device write
  std::vector<std::string> errors;  // the lines reported as errors
  std::string printed;              // the plain text printed, kept apart from `output`

  void printText(std::string_view text) override {
    present();
    printed += text;
  }

 protected:
  bool isScreen() const override { return screen_; }
  void deliver(std::string_view bytes) override {
    output += bytes;
    writes.emplace_back(bytes);
  }
  void deliverError(std::string_view line) override { errors.emplace_back(line); }

 private:
  bool screen_;
};

}  // namespace glimvor::platform
