#include "bulletin/age_table.h"

#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "bulletin/layout.h"
#include "platform/ansi.h"
#include "platform/cp437.h"

namespace glimvor::bulletin {
namespace {

// The percentages are defined by IEEE single precision arithmetic.
static_assert(std::numeric_limits<float>::is_iec559);

constexpr std::size_t kNumberCellWidth = 9;
// The label column and the two number columns, between their bars.
constexpr std::size_t kLabelColumnWidth = 14;
constexpr std::size_t kNumberColumnWidth = 12;
static_assert(census::kMaxUsersReadDigits <= kNumberCellWidth,
              "the largest count a census may hold keeps the table's frame");

using namespace platform::cp437;

constexpr std::string_view kFrameColour = platform::ansi::kResetAndBlue;
constexpr std::string_view kTextColour = platform::ansi::kBrightBlue;
constexpr std::string_view kHeadColour = platform::ansi::kBrightCyan;
constexpr std::string_view kCellLead = "   ";

// A row's label: the part drawn in the text colour, then the part drawn after
// the switch back to the frame colour. The two fill the label column.
struct RowLabel {
  std::string bright;
  std::string afterSwitch;
};

// `label` centred in the label column, an odd space to the left. The first
// band's last space comes after the switch to the frame colour, as the
// bulletins callers already know have it; a space looks the same in either
// colour.
RowLabel rowLabel(std::string_view label, bool lastSpaceAfterSwitch) {
  const std::size_t left = (kLabelColumnWidth - label.size() + 1) / 2;
  std::string padded = std::string(left, ' ') + std::string(label);
  padded.resize(kLabelColumnWidth, ' ');
  if (!lastSpaceAfterSwitch) return {padded, ""};
  padded.pop_back();
  return {padded, " "};
}

LinePair startLine() { return leftMargin(); }

void addFrame(LinePair& line, std::string_view frame) {
  append(line, std::string(kFrameColour) + std::string(frame), frame);
}

void addText(LinePair& line, std::string_view colour, std::string_view text) {
  append(line, std::string(colour) + std::string(text), text);
}

// A full-width border with the given corner and tee characters.
LinePair border(char left, char tee, char right) {
  const std::string labelRule(kLabelColumnWidth, kHorizontal);
  const std::string cellRule(kNumberColumnWidth, kHorizontal);
  LinePair line = startLine();
  addFrame(line, left + labelRule + tee + cellRule + tee + cellRule + right);
  return line;
}

LinePair columnHeads() {
  const std::string bar(1, kVertical);
  const std::string barAfterHead = " " + bar;
  LinePair line = startLine();
  addFrame(line, bar);
  for (const std::string_view head : kColumnHeads) {
    std::string text(1, ' ');
    text += head;
    addText(line, kHeadColour, text);
    addFrame(line, barAfterHead);
  }
  return line;
}

LinePair tableRow(const RowLabel& label, std::int32_t count, std::int32_t percent) {
  const std::string bar(1, kVertical);
  LinePair line = startLine();
  addFrame(line, bar);
  addText(line, kTextColour, label.bright);
  addFrame(line, std::string(label.afterSwitch) + bar);
  addText(line, kTextColour, std::string(kCellLead) + formatNumberCell(count));
  addFrame(line, bar);
  addText(line, kTextColour, std::string(kCellLead) + formatNumberCell(percent));
  addFrame(line, bar);
  return line;
}

}  // namespace

std::string formatNumberCell(std::int32_t n) {
  std::string cell = std::to_string(n);
  if (cell.size() < kNumberCellWidth) cell.resize(kNumberCellWidth, ' ');
  return cell;
}

// Both roundings to float are part of the result (21 of 40 gives 52, not
// 53), so share and p must stay floats; the build forbids fused operations.
int percentOf(std::int32_t count, std::int32_t usersRead) {
  if (usersRead == 0) return 0;
  const float share = static_cast<float>(count) / static_cast<float>(usersRead);
  const float p = 100.0f * share;
  return roundHalfUp(p);
}

// In float, x + 0.5 could itself round up (0.49999997 would give 1); every
// float plus 0.5 is exact in double.
int roundHalfUp(float x) { return static_cast<int>(std::floor(static_cast<double>(x) + 0.5)); }

BandPercents bandPercents(const census::AgeCensus& census) {
  BandPercents percents;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    percents.band[band] = percentOf(census.bandCount[band], census.usersRead);
  }
  percents.total = std::accumulate(percents.band.begin(), percents.band.end(), 0);
  return percents;
}

std::vector<LinePair> ageTable(const census::AgeCensus& census) {
  const LinePair separator = border(kVerticalRight, kVerticalHorizontal, kVerticalLeft);
  std::vector<LinePair> lines{border(kDownRight, kDownHorizontal, kDownLeft), columnHeads(), separator};
  const BandPercents percents = bandPercents(census);
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    const RowLabel label = rowLabel(census::kAgeBands[band].label, band == 0);
    lines.push_back(tableRow(label, census.bandCount[band], percents.band[band]));
  }
  lines.push_back(separator);
  lines.push_back(tableRow(rowLabel(kTotalsLabel, false), census.usersRead, percents.total));
  lines.push_back(border(kUpRight, kUpHorizontal, kUpLeft));
  return lines;
}

}  // namespace glimvor::bulletin
