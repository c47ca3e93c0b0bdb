#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/line_pair.h"
#include "census/user_file.h"

namespace glimvor::bulletin {

inline constexpr std::size_t kAgeTableLineCount = 16;

// The heads of the table's three columns and the label of its totals row.
inline constexpr std::array<std::string_view, 3> kColumnHeads = {"Age Category", "# of Users", "% of Users"};
inline constexpr std::string_view kTotalsLabel = "Totals";

// `n` in decimal ("-" in front of a negative number, no leading zeros)
// followed by spaces up to 9 characters; a longer number is left unpadded.
std::string formatNumberCell(std::int32_t n);

// `count`'s share of `usersRead` in whole percent: the quotient and then 100
// times it are each rounded to the nearest float (ties to even), and that is
// rounded half up. No users read gives 0. `count` lies from 0 to `usersRead`.
int percentOf(std::int32_t count, std::int32_t usersRead);

// The largest integer not above x + 0.5, the sum formed without loss; the
// result must lie within int's range.
int roundHalfUp(float x);

// The percents the table shows: one per band, and the totals row's, which is
// their sum (so it can be 99 or 101).
struct BandPercents {
  std::array<int, census::kAgeGroupCount> band{};
  int total = 0;
};
BandPercents bandPercents(const census::AgeCensus& census);

// The framed table of the census: borders, column heads, one row per age band
// with its count and percent, and the totals row, whose percent is the sum of
// the band percents shown (so it can be 99 or 101). Sixteen lines, each 52
// columns wide on screen for counts of up to 9 digits. The band counts must
// add up to usersRead.
std::vector<LinePair> ageTable(const census::AgeCensus& census);

}  // namespace glimvor::bulletin
