#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/system_clock.h"

namespace glimvor::platform {
namespace {

TEST(Rfc3339, GivesTheDateTheTimeAndTheOffsetInFixedWidths) {
  struct Case {
    LocalTime time;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {{2027, 1, 2, 4, 15, 0, 60}, "2027-01-02T04:15:00+01:00"},
           {{1995, 12, 31, 23, 59, 60, 0}, "1995-12-31T23:59:60+00:00"},
           {{2026, 7, 9, 8, 5, 3, -(3 * 60 + 30)}, "2026-07-09T08:05:03-03:30"},
           {{2026, 7, 9, 8, 5, 3, 5 * 60 + 45}, "2026-07-09T08:05:03+05:45"},
           {{2026, 7, 9, 8, 5, 3, -30}, "2026-07-09T08:05:03-00:30"},
           {{999, 1, 1, 0, 0, 0, -12 * 60}, "0999-01-01T00:00:00-12:00"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rfc3339(c.time), c.text);
  }
}

// Sets TZ for the test's length, and puts back what was there.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (was_) {
      ::setenv("TZ", was_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> was_;
};

// The local time is the time now in the zone the C library is given, with
// that zone's offset: read back as UTC less the offset, it is the same moment
// as the system's clock, in zones east and west of UTC, by whole and by
// part hours. The zones are POSIX rules, which need no time zone database.
TEST(SystemClock, GivesTheMomentNowInTheLocalZoneWithItsOffset) {
  struct Case {
    const char* zone;
    int offsetMinutes;
  };
  for (const Case& c : std::vector<Case>{
           {"UTC0", 0}, {"CET-1", 60}, {"NST3:30", -(3 * 60 + 30)}, {"NPT-5:45", 5 * 60 + 45}, {"HST10", -600},
       }) {
    SCOPED_TRACE(c.zone);
    const TimeZone zone(c.zone);
    const std::time_t before = std::time(nullptr);
    const LocalTime local = SystemClock().localTime();
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(local.utcOffsetMinutes, c.offsetMinutes);
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    const std::time_t moment = ::timegm(&fields) - local.utcOffsetMinutes * 60;
    EXPECT_GE(moment, before);
    EXPECT_LE(moment, after);
    EXPECT_EQ(SystemClock().currentYear(), local.year) << "unless the year turned just now";
  }
}

}  // namespace
}  // namespace glimvor::platform
