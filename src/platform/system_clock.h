#pragma once

#include "platform/clock.h"

namespace glimvor::platform {

// The year of the local date.
class SystemClock final : public Clock {
 public:
  int currentYear() const override;
};

}  // namespace glimvor::platform
