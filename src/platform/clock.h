#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimvor::platform {

// One reading of the local clock: the date and the time of day in the local
// time zone, and that zone's offset from UTC at the time.
struct LocalTime {
  int year = 0;    // four digits, such as 1995
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60, a leap second
  int utcOffsetMinutes = 0;  // east of UTC positive

  bool operator==(const LocalTime&) const = default;
};

// `time` in RFC 3339, to the second and with its offset, such as
// "2027-01-02T04:15:00+01:00"; also a valid date and time for HTML.
std::string rfc3339(const LocalTime& time);
// An RFC 3339 date and time (a fraction of a second ignored, "Z" read as
// +00:00), such as rfc3339 writes; nothing for any other text or a date that
// does not exist.
std::optional<LocalTime> parseRfc3339(std::string_view text);
// The instant `time` names, in seconds since 1970-01-01T00:00:00Z.
std::int64_t unixSeconds(const LocalTime& time);

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time now. A run reads it once, so that everything it
  // dates agrees, the year the ages are reckoned in among them.
  virtual LocalTime localTime() const = 0;
  // The current year as a full four-digit number, such as 1995.
  int currentYear() const { return localTime().year; }
  // A point on a clock that only moves forward, for measuring how long
  // something took; its start means nothing.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Waits `duration`, or longer.
  virtual void pause(std::chrono::nanoseconds duration) const = 0;
};

}  // namespace glimvor::platform
