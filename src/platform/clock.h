#pragma once

namespace glimvor::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current year as a full four-digit number, such as 1995.
  virtual int currentYear() const = 0;
};

}  // namespace glimvor::platform
