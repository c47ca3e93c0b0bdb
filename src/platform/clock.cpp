#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

namespace glimvor::platform {

std::string rfc3339(const LocalTime& time) {
  const int offset = std::abs(time.utcOffsetMinutes);
  // Room for every field at its widest int, so that nothing is ever cut.
  char text[128];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                                   time.month, time.day, time.hour, time.minute, time.second,
                                   time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace glimvor::platform
