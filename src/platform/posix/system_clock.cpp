/*
 * Reads wall-clock time from the C library and takes monotonic time and sleeping from the standard
 * library.
 */
#include "platform/posix/system_clock.h"

#include <ctime>
#include <thread>

namespace glimvor::platform {

LocalTime SystemClock::localTime() const {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0; tm_gmtoff is in seconds, so 5400 becomes 90
  // minutes east of UTC.
  return {local.tm_year + 1900, local.tm_mon + 1,  local.tm_mday,
          local.tm_hour,        local.tm_min,      local.tm_sec,
          static_cast<int>(local.tm_gmtoff / 60)};
}

std::chrono::steady_clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

// sleep_for goes on sleeping after a signal that was handled.
void SystemClock::pause(std::chrono::nanoseconds duration) const { std::this_thread::sleep_for(duration); }

}  // namespace glimvor::platform
