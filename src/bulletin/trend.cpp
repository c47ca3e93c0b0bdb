/*
 * Draws user counts over time as an inline SVG line chart for an HTML page, or gives a short
 * paragraph when there are fewer than two censuses. trendFigure sorts its own copy of the points
 * by instant and finds the lowest and highest counts; spotsOf scales the points into the frame
 * with them, and polyline thins the spots before they are written out. The sort must come first:
 * spotsOf takes the first and last points as the time range, and polyline relies on spots running
 * from left to right.
 */
#include "bulletin/trend.h"

#include <algorithm>
#include <cstdio>

namespace glimvor::bulletin {
namespace {

// The drawing's frame in its own units, one to a CSS pixel at full width.
constexpr int kHeight = 200;
constexpr double kLeft = 56;
constexpr double kRight = kTrendWidth - 16;
constexpr double kTop = 16;
// SVG's y grows downwards, so the bottom is the larger value, 160. The 40 units below it hold two
// rows of text: the dates at 178 and the caption at 194.
constexpr double kBottom = kHeight - 40;
// Light grey and bright cyan on the page's black: 9.0:1 and 16.7:1.
constexpr const char* kTextColour = "#aaaaaa";
constexpr const char* kLineColour = "#55ffff";

std::string number(double value) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.1f", value);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string dateOf(const platform::LocalTime& time) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.year, time.month, time.day);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string usersOf(std::int64_t records) { return std::to_string(records) + (records == 1 ? " user" : " users"); }

// `text` is inserted without escaping, so it must hold no "<" or "&"; the callers here pass
// counts, dates and a fixed caption.
std::string label(double x, double y, const char* anchor, const std::string& text) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" + text + "</text>\n";
}

struct Spot {
  double x;
  double y;
};

// Where each census lies in the frame: by instant across, by records up; a
// line of equal counts (or of one instant) lies in the middle of its axis.
std::vector<Spot> spotsOf(const std::vector<TrendPoint>& points, std::int64_t lowest, std::int64_t highest) {
  const std::int64_t first = platform::unixSeconds(points.front().countedAt);
  const std::int64_t last = platform::unixSeconds(points.back().countedAt);
  std::vector<Spot> spots;
  spots.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::int64_t at = platform::unixSeconds(points[i].countedAt);
    // With one shared instant the time span is zero, so the points are spread evenly by index
    // instead: three land at 0, 0.5 and 1. Dividing by size() - 1 needs two points, which
    // trendFigure ensures.
    const double across = last == first ? static_cast<double>(i) / static_cast<double>(points.size() - 1)
                                        : static_cast<double>(at - first) / static_cast<double>(last - first);
    const double up = highest == lowest ? 0.5
                                        : static_cast<double>(points[i].records - lowest) /
                                              static_cast<double>(highest - lowest);
    // With counts from 100 to 200, a count of 150 gives up = 0.5 and y = 160 - 0.5 * 144 = 88.
    spots.push_back({kLeft + across * (kRight - kLeft), kBottom - up * (kBottom - kTop)});
  }
  return spots;
}

// The polyline's points: of the spots in one column of pixels, only the
// first, the highest, the lowest and the last, which draw the same line, so
// that a long history makes no larger page.
std::string polyline(const std::vector<Spot>& spots) {
  std::string line;
  const auto add = [&line](const Spot& spot) {
    if (!line.empty()) line += ' ';
    line += number(spot.x) + "," + number(spot.y);
  };
  for (std::size_t start = 0; start < spots.size();) {
    std::size_t end = start;
    std::size_t top = start;
    std::size_t bottom = start;
    // The spot at `start` always matches itself, so `end` advances at least once; that keeps `end
    // - 1` valid and the outer loop moving.
    while (end < spots.size() && static_cast<int>(spots[end].x) == static_cast<int>(spots[start].x)) {
      if (spots[end].y < spots[top].y) top = end;
      if (spots[end].y > spots[bottom].y) bottom = end;
      ++end;
    }
    std::vector<std::size_t> kept = {start, top, bottom, end - 1};
    // Sorting the indices restores time order, and unique needs equal ones side by side. Heights y
    // of 100, 40, 150, 90 and 120 in one column keep indices 0, 1, 2 and 4.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    for (const std::size_t i : kept) add(spots[i]);
    start = end;
  }
  return line;
}

}  // namespace

std::string trendFigure(std::vector<TrendPoint> points) {
  if (points.size() < 2) {
    return std::string("<p style=\"color:") + kTextColour +
           ";font-family:sans-serif;max-width:80ch;margin:16px auto 0\">The users over time are drawn here once "
           "the history holds two censuses.</p>\n";
  }
  // Stable, so censuses of the same instant keep the order they were given in, which also settles
  // which count is reported as the last.
  std::stable_sort(points.begin(), points.end(), [](const TrendPoint& a, const TrendPoint& b) {
    return platform::unixSeconds(a.countedAt) < platform::unixSeconds(b.countedAt);
  });
  const auto [low, high] = std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.records < b.records;
  });
  const std::string from = dateOf(points.front().countedAt);
  const std::string to = dateOf(points.back().countedAt);
  std::string svg =
      "<svg role=\"img\" aria-labelledby=\"trend-title trend-desc\" viewBox=\"0 0 " + std::to_string(kTrendWidth) +
      " " + std::to_string(kHeight) + "\" width=\"" + std::to_string(kTrendWidth) + "\" height=\"" +
      std::to_string(kHeight) + "\" style=\"display:block;max-width:100%;height:auto;margin:16px auto 0\" " +
      "font-family=\"sans-serif\" font-size=\"12\" fill=\"" + kTextColour + "\">\n" +
      "<title id=\"trend-title\">Users over time</title>\n<desc id=\"trend-desc\">" +
      std::to_string(points.size()) + " censuses from " + from + " to " + to + ": lowest " + usersOf(low->records) +
      ", highest " + usersOf(high->records) + ", last " + usersOf(points.back().records) + ".</desc>\n";
  // Without fill "none" the shape would inherit the text colour from the svg element and be filled
  // with it.
  svg += "<path d=\"M" + number(kLeft) + " " + number(kTop) + "V" + number(kBottom) + "H" + number(kRight) +
         "\" fill=\"none\" stroke=\"" + kTextColour + "\"/>\n";
  svg += "<polyline points=\"" + polyline(spotsOf(points, low->records, high->records)) + "\" fill=\"none\" stroke=\"" +
         kLineColour + "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n";
  // When all counts are equal, this label and the next show the same number while the line runs
  // halfway between them.
  svg += label(kLeft - 6, kTop + 4, "end", std::to_string(high->records));
  svg += label(kLeft - 6, kBottom, "end", std::to_string(low->records));
  svg += label(kLeft, kBottom + 18, "start", from);
  svg += label(kRight, kBottom + 18, "end", to);
  svg += label((kLeft + kRight) / 2, kBottom + 34, "middle", "Users over time");
  return svg + "</svg>\n";
}

}  // namespace glimvor::bulletin
