#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace glimvor::bulletin {

// One census of the board: when it was counted, as it was dated, and how
// many records it counted.
struct TrendPoint {
  platform::LocalTime countedAt;
  std::int64_t records = 0;
};

// The users over time as a piece of the web page: an SVG line of the records
// by the instant each census was counted (in that order, whatever the offsets
// they were dated with), its first and last dates and its lowest and highest
// counts labelled, with a <title> and a <desc>; with fewer than two points, a
// sentence in its place. Self-contained: no script, nothing loaded, at most
// kTrendWidth pixels wide and narrower on a narrower screen.
inline constexpr int kTrendWidth = 320;
std::string trendFigure(std::vector<TrendPoint> points);

}  // namespace glimvor::bulletin
