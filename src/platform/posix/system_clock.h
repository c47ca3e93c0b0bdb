#pragma once

#include "platform/clock.h"

namespace glimvor::platform {

// The year of the local date, the monotonic clock, and waits in real time.
class SystemClock final : public Clock {
 public:
  int currentYear() const override;
  std::chrono::steady_clock::time_point now() const override;
  void pause(std::chrono::nanoseconds duration) const override;
};

}  // namespace glimvor::platform
