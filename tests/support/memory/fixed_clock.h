#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace glimvor::platform {

// A clock at a fixed year whose time moves only by its pauses, which take no
// real time: each is noted, and `onPause` runs in it, where a test plays what
// happens meanwhile.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int year) : year_(year) {}
  int currentYear() const override { return year_; }
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point{} + passed_; }
  void pause(std::chrono::nanoseconds duration) const override {
    pauses.push_back(duration);
    passed_ += duration;
    if (onPause) onPause();
  }

  mutable std::vector<std::chrono::nanoseconds> pauses;
  std::function<void()> onPause;

 private:
  int year_;
  mutable std::chrono::nanoseconds passed_{};
};

}  // namespace glimvor::platform
