/*
 * Gives the current year in the local time zone, taken from the system clock.
 */
#include "platform/system_clock.h"

#include <ctime>

namespace glimvor::platform {

int SystemClock::currentYear() const {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace glimvor::platform
