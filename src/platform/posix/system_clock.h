#pragma once

#include "platform/clock.h"

namespace glimvor::platform {

// The local date and time as the C library's time zone gives them, the
// monotonic clock, and waits in real time.
class SystemClock final : public Clock {
 public:
  LocalTime localTime() const override;
  std::chrono::steady_clock::time_point now() const override;
  void pause(std::chrono::nanoseconds duration) const override;
};

}  // namespace glimvor::platform
