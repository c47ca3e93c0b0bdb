#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace glimvor::platform {

// A clock at a fixed year whose pauses take no time: each is noted, and
// `onPause` runs in it, where a test plays what happens meanwhile.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int year) : year_(year) {}
  int currentYear() const override { return year_; }
  void pause(std::chrono::nanoseconds duration) const override {
    pauses.push_back(duration);
    if (onPause) onPause();
  }

  mutable std::vector<std::chrono::nanoseconds> pauses;
  std::function<void()> onPause;

 private:
  int year_;
};

}  // namespace glimvor::platform
