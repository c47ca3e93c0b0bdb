#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/trend.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "platform/clock.h"

namespace glimvor::bulletin {

// A caller's screen is this many columns wide.
inline constexpr std::size_t kScreenColumns = 80;

// The 16 colours of the PC text mode, as a number 0 to 15 (8 to 15 the
// bright ones), and their RGB values.
using TextColour = std::uint8_t;
inline constexpr TextColour kDefaultColour = 7;  // light grey: a terminal's colour after a reset
inline constexpr std::array<std::string_view, 16> kTextModeRgb = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// One screen row: the foreground colour of each column.
using ScreenRow = std::array<TextColour, kScreenColumns>;

// The colours a terminal of 80 columns shows the ANSI bulletin `ansi` in, row
// by row: select graphic rendition 0 (reset), 1 (bold, shown as the bright
// colour) and 30 to 37, the cursor moved forward, CR and LF; cells nothing was
// drawn in keep the default colour, and other sequences change nothing.
std::vector<ScreenRow> screenColours(std::string_view ansi);

// The bulletins as a self-contained HTML5 page in UTF-8 (no script, nothing
// loaded from elsewhere), for the board's web site: a heading with the board's
// name, its users and the date `countedAt`; the plain bulletin's text (code
// page 437 in Unicode, as the dry run shows it) on black in the colours of the
// ANSI bulletin's screen, scaled down to a narrow window; the bands of
// `census` as a bar chart in SVG; a line on its undated records and leftover
// bytes where it has them; with a `trend`, the users over time (trendFigure);
// and its figures as a table for screen readers.
std::string webPage(const BulletinPair& bulletins, const census::Settings& settings,
                    const census::AgeCensus& census, const platform::LocalTime& countedAt,
                    const std::optional<std::vector<TrendPoint>>& trend = std::nullopt);

}  // namespace glimvor::bulletin
