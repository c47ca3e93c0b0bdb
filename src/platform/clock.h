#pragma once

#include <chrono>

namespace glimvor::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current year as a full four-digit number, such as 1995.
  virtual int currentYear() const = 0;
  // A point on a clock that only moves forward, for measuring how long
  // something took; its start means nothing.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Waits `duration`, or longer.
  virtual void pause(std::chrono::nanoseconds duration) const = 0;
};

}  // namespace glimvor::platform
