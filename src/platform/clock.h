#pragma once

#include <chrono>

namespace glimvor::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current year as a full four-digit number, such as 1995.
  virtual int currentYear() const = 0;
  // Waits `duration`, or longer.
  virtual void pause(std::chrono::nanoseconds duration) const = 0;
};

}  // namespace glimvor::platform
