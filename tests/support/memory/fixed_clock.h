#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace glimvor::platform {

// A clock whose local date and time stand still, at 04:15 on 2 January (UTC
// +01:00) of the year it is given unless a test sets `at`, and whose
// monotonic time moves only by its pauses, which take no real time: each is
// noted, and `onPause` runs in it, where a test plays what happens meanwhile.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int year) : at(timeIn(year)) {}
  explicit FixedClock(const LocalTime& time) : at(time) {}
  // What a clock made for `year` reads.
  static constexpr LocalTime timeIn(int year) { return {year, 1, 2, 4, 15, 0, 60}; }
  LocalTime localTime() const override {
    ++readings;
    return at;
  }
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point{} + passed_; }
  void pause(std::chrono::nanoseconds duration) const override {
    pauses.push_back(duration);
    passed_ += duration;
    if (onPause) onPause();
  }

  LocalTime at;
  mutable int readings = 0;  // of the local time
  mutable std::vector<std::chrono::nanoseconds> pauses;
  std::function<void()> onPause;

 private:
  mutable std::chrono::nanoseconds passed_{};
};

}  // namespace glimvor::platform
