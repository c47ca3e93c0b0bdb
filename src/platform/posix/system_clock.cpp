#include "platform/posix/system_clock.h"

#include <ctime>
#include <thread>

namespace glimvor::platform {

int SystemClock::currentYear() const {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  return local.tm_year + 1900;
}

std::chrono::steady_clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

// sleep_for goes on sleeping after a signal that was handled.
void SystemClock::pause(std::chrono::nanoseconds duration) const { std::this_thread::sleep_for(duration); }

}  // namespace glimvor::platform
