#pragma once

#include <string_view>

#include "platform/console.h"

namespace glimvor::platform {

// The console on standard output, a screen when that is a terminal; errors
// go to standard error.
class TerminalConsole final : public Console {
 public:
  TerminalConsole();
  void printText(std::string_view text) override;

 protected:
  bool isScreen() const override { return screen_; }
  void deliver(std::string_view bytes) override;
  void deliverError(std::string_view line) override;

 private:
  bool screen_;
};

}  // namespace glimvor::platform
