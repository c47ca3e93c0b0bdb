#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace glimvor::census {

// One age band: the ages above the band before it up to `upTo`, and the
// label the bulletin shows for it.
struct AgeBand {
  int upTo;
  std::string_view label;
};

// The ten bands in table order, the one place they are defined: the census
// counts with them and the bulletin's age table prints from them. The first
// takes every age up to 10, negative ones too; the last every age above 70.
inline constexpr std::array<AgeBand, 10> kAgeBands = {{
    {10, "10 and Under"},
    {15, "11 to 15"},
    {20, "16 to 20"},
    {25, "21 to 25"},
    {30, "26 to 30"},
    {40, "31 to 40"},
    {50, "41 to 50"},
    {60, "51 to 60"},
    {70, "61 to 70"},
    {std::numeric_limits<int>::max(), "71 and Up"},
}};
inline constexpr std::size_t kAgeGroupCount = kAgeBands.size();

// A band, as its place in kAgeBands.
using AgeGroup = std::size_t;

}  // namespace glimvor::census
