#pragma once

#include <string>

#include "census/settings.h"
#include "census/user_file.h"
#include "platform/clock.h"

namespace glimvor::run {

// The version of the object censusJson writes; raised whenever a field
// changes its meaning or goes, not when one is added.
inline constexpr int kCensusJsonFormat = 1;

// The census as one JSON object on one line, ending in a line feed, for
// scripts (doc/glimvor-census.schema.json): the format, the board's and the
// sysop's names in UTF-8, the year the ages were reckoned in and when the run
// counted (both of `countedAt`), the records counted, those without a
// two-digit birth year, the bytes past the last whole record, and each band
// with its label, bounds, users and percent as the bulletin prints them, then
// the percents' total.
std::string censusJson(const census::Settings& settings, const census::AgeCensus& census,
                       const platform::LocalTime& countedAt);

}  // namespace glimvor::run
