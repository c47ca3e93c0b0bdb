/*
 * Writes a LocalTime as RFC 3339 text, reads such text back, and turns a LocalTime into seconds
 * since 1970. The parser moves one position through the text; its helpers advance that position
 * only on a match, so each field starts where the last one ended. The conversion to seconds counts
 * whole days first, then adds the time of day and takes off the offset. No state is kept between
 * calls.
 */
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

namespace glimvor::platform {

std::string rfc3339(const LocalTime& time) {
  // The sign is printed on its own, so that -30 minutes gives "-00:30"; the quotient 0 alone would
  // lose it.
  const int offset = std::abs(time.utcOffsetMinutes);
  // Room for every field at its widest int, so that nothing is ever cut.
  char text[128];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                                   time.month, time.day, time.hour, time.minute, time.second,
                                   time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return std::string(text, static_cast<std::size_t>(length));
}

namespace {

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, since it indexes the table; the parser checks that before it calls.
int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The number of `digits` digits at `at` in `text`, moving `at` past them; -1 if they are not there.
int digitsAt(std::string_view text, std::size_t& at, std::size_t digits) {
  if (text.size() - at < digits) return -1;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return value;
}

bool separatorAt(std::string_view text, std::size_t& at, std::string_view allowed) {
  if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the end of its year: January 1970 belongs
  // to 1969.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and year
  // 399 of it.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Days before the month, counted from March: April gives (153 + 2) / 5 = 31.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::optional<LocalTime> parseRfc3339(std::string_view text) {
  LocalTime time;
  std::size_t at = 0;
  time.year = digitsAt(text, at, 4);
  // The order matters: the day is checked against its month only once year and month are known to
  // be valid.
  if (time.year < 0 || !separatorAt(text, at, "-") || (time.month = digitsAt(text, at, 2)) < 1 || time.month > 12 ||
      !separatorAt(text, at, "-") || (time.day = digitsAt(text, at, 2)) < 1 ||
      time.day > daysInMonth(time.year, time.month) || !separatorAt(text, at, "Tt") ||
      (time.hour = digitsAt(text, at, 2)) < 0 || time.hour > 23 || !separatorAt(text, at, ":") ||
      (time.minute = digitsAt(text, at, 2)) < 0 || time.minute > 59 || !separatorAt(text, at, ":") ||
      (time.second = digitsAt(text, at, 2)) < 0 || time.second > 60) {
    return std::nullopt;
  }
  if (separatorAt(text, at, ".")) {
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point must be followed by at least one digit.
    if (at == first) return std::nullopt;
  }
  if (separatorAt(text, at, "Zz")) return at == text.size() ? std::optional(time) : std::nullopt;
  // Looked at before separatorAt moves past the sign.
  const bool west = at < text.size() && text[at] == '-';
  if (!separatorAt(text, at, "+-")) return std::nullopt;
  const int hours = digitsAt(text, at, 2);
  if (hours < 0 || hours > 23 || !separatorAt(text, at, ":")) return std::nullopt;
  const int minutes = digitsAt(text, at, 2);
  if (minutes < 0 || minutes > 59 || at != text.size()) return std::nullopt;
  time.utcOffsetMinutes = (west ? -1 : 1) * (hours * 60 + minutes);
  return time;
}

std::int64_t unixSeconds(const LocalTime& time) {
  const std::int64_t days =
      daysFromCivil(time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day));
  // 04:15 at +01:00 is 03:15 UTC, so an eastern offset is subtracted. A second of 60 counts as the
  // next minute's first.
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second -
         static_cast<std::int64_t>(time.utcOffsetMinutes) * 60;
}

}  // namespace glimvor::platform
