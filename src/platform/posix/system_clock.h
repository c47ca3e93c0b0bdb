#pragma once

#include "platform/clock.h"

namespace glimvor::platform {

// The year of the local date, and waits in real time.
class SystemClock final : public Clock {
 public:
  int currentYear() const override;
  void pause(std::chrono::nanoseconds duration) const override;
};

}  // namespace glimvor::platform
