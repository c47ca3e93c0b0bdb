#include "bulletin/web_page.h"

#include <algorithm>
#include <cstdio>

#include "bulletin/age_table.h"
#include "census/age_bands.h"
#include "platform/ansi.h"
#include "platform/cp437.h"

namespace glimvor::bulletin {
namespace {

// The PC's colour for each ANSI colour 30 to 37: black, red, green, yellow
// (brown until bright), blue, magenta, cyan, white (light grey until bright).
constexpr std::array<TextColour, 8> kPcColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr TextColour kBrightBit = 8;

// What select graphic rendition has set so far.
struct Rendition {
  TextColour colour = kDefaultColour;
  bool bright = false;

  TextColour shown() const { return bright ? static_cast<TextColour>(colour | kBrightBit) : colour; }

  void apply(int parameter) {
    if (parameter == 0) {
      *this = {};
    } else if (parameter == 1) {
      bright = true;
    } else if (parameter >= 30 && parameter <= 37) {
      colour = kPcColourOfAnsi[static_cast<std::size_t>(parameter - 30)];
    }
  }
};

// The numbers of a control sequence's parameters, an empty one as 0; a number
// past any the bulletin uses is held at a bound.
std::vector<int> parametersOf(std::string_view text) {
  std::vector<int> parameters{0};
  for (const char c : text) {
    if (c == ';') {
      parameters.push_back(0);
    } else if (c >= '0' && c <= '9' && parameters.back() < 10000) {
      parameters.back() = parameters.back() * 10 + (c - '0');
    }
  }
  return parameters;
}

// Reads the control sequence whose parameters begin at `at` and applies it;
// returns where the text goes on.
std::size_t applySequence(std::string_view ansi, std::size_t at, Rendition& rendition, std::size_t& column) {
  // Parameter and intermediate bytes lie below 0x40; the final byte ends it.
  const auto isFinal = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x40 && byte <= 0x7e;
  };
  std::size_t end = at;
  while (end < ansi.size() && !isFinal(ansi[end])) ++end;
  if (end == ansi.size()) return end;
  const std::vector<int> parameters = parametersOf(ansi.substr(at, end - at));
  if (ansi[end] == 'm') {
    for (const int parameter : parameters) rendition.apply(parameter);
  } else if (ansi[end] == 'C') {
    // As terminals do, 0 moves one column too, and the last column stops it.
    const std::size_t columns = parameters.front() == 0 ? 1 : static_cast<std::size_t>(parameters.front());
    column = std::min(column + columns, kScreenColumns - 1);
  }
  return end + 1;
}

// `text` (UTF-8) with the characters that HTML gives a meaning written as references.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Code page 437 text as HTML text.
std::string html(std::string_view cp437) { return escaped(platform::cp437::utf8FromCp437(cp437)); }

std::string colourClass(TextColour colour) {
  std::string name(1, 'c');
  name += std::to_string(colour);
  return name;
}

// One plain line with each character in its colour on the ANSI screen. A
// space looks the same in any colour, so it joins the run before it.
std::string colouredLine(std::string_view plain, const ScreenRow& colours) {
  std::string out;
  int open = -1;
  for (std::size_t column = 0; column < plain.size(); ++column) {
    const char c = plain[column];
    const TextColour colour = column < kScreenColumns ? colours[column] : kDefaultColour;
    if (c != ' ' && colour != open) {
      if (open >= 0) out += "</span>";
      out += "<span class=\"" + colourClass(colour) + "\">";
      open = colour;
    }
    out += html(plain.substr(column, 1));
  }
  if (open >= 0) out += "</span>";
  return out;
}

// The plain bulletin's lines, without their line breaks.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end = text.find(kLineBreak); end != std::string_view::npos; end = text.find(kLineBreak)) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + kLineBreak.size());
  }
  if (!text.empty()) lines.push_back(text);
  return lines;
}

// The bulletin's lines are of height 1, so that the frame's vertical lines
// meet from row to row; the fonts first in its stack are monospace fonts that
// draw every box character. Box characters reach a little past such a line,
// which would give the bulletin a scroll bar of its own for the last row's few
// pixels. In a window narrower than its 80 columns the bulletin's font shrinks
// until they fit its column: 80 columns of the usual monospace fonts, whose
// characters are 0.6 to 0.602 of their size wide, take less than 48.5 times
// the size. The table for screen readers sits in a box clipped to nothing,
// since a table itself clips nothing. The text around the bulletin is light
// grey and white on black, at a contrast of 9:1 and 21:1, the bars bright
// cyan at 16:1.
constexpr std::string_view kStyle =
    "html{background:#000;color-scheme:dark}\n"
    "body{margin:0;padding:16px;color:#aaaaaa;font-family:\"DejaVu Sans\",\"Noto Sans\",\"Segoe UI\",Helvetica,Arial,"
    "sans-serif;font-size:16px;line-height:1.4}\n"
    "main{max-width:800px;margin:0 auto;container-type:inline-size}\n"
    "h1{margin:0 0 4px;color:#ffffff;font-size:28px;line-height:1.2;overflow-wrap:anywhere}\n"
    "h2{margin:24px 0 8px;color:#ffffff;font-size:20px;line-height:1.2}\n"
    "p{margin:0 0 16px}\n"
    ".bulletin{box-sizing:content-box;width:80ch;max-width:100%;margin:0 auto;padding:0;overflow-x:auto;"
    "overflow-y:hidden;background:#000;color:#aaaaaa;font-family:\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,Menlo,"
    "\"Noto Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;font-size:16px;"
    "font-size:min(16px,calc(100cqw / 48.5));line-height:1;"
    "font-weight:normal;font-kerning:none;font-variant-ligatures:none;letter-spacing:0;white-space:pre}\n"
    ".chart{display:block;width:100%;margin:0 0 16px}\n"
    ".chart text{fill:#aaaaaa;font-size:16px}\n"
    ".chart .bar{fill:#55ffff}\n"
    ".figures{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;overflow:hidden;"
    "clip:rect(0 0 0 0);clip-path:inset(50%);white-space:nowrap}\n";

std::string colourRules() {
  std::string rules;
  for (std::size_t colour = 0; colour < kTextModeRgb.size(); ++colour) {
    rules += '.';
    rules += colourClass(static_cast<TextColour>(colour));
    rules += "{color:";
    rules += kTextModeRgb[colour];
    rules += '}';
  }
  rules += '\n';
  return rules;
}

std::string figuresRow(std::string_view label, std::int32_t users, int percent) {
  return "<tr><th scope=\"row\">" + escaped(label) + "</th><td>" + std::to_string(users) + "</td><td>" +
         std::to_string(percent) + "</td></tr>\n";
}

// The census as a table that screen readers read and the screen does not show.
std::string figuresTable(const std::string& board, const census::AgeCensus& census, int year) {
  const std::string of = board.empty() ? std::string() : " of " + board;
  std::string table = "<div class=\"figures\">\n<table id=\"figures\">\n<caption>Users" + of + " by age in " +
                      std::to_string(year) + "</caption>\n<thead><tr>";
  for (const std::string_view head : kColumnHeads) table += "<th scope=\"col\">" + escaped(head) + "</th>";
  table += "</tr></thead>\n<tbody>\n";
  const BandPercents percents = bandPercents(census);
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    table += figuresRow(census::kAgeBands[band].label, census.bandCount[band], percents.band[band]);
  }
  table += "</tbody>\n<tfoot>\n" + figuresRow(kTotalsLabel, census.usersRead, percents.total) +
           "</tfoot>\n</table>\n</div>\n";
  return table;
}

// "1 user", "2 users".
std::string usersText(std::int64_t users) { return std::to_string(users) + (users == 1 ? " user" : " users"); }

// "2 January 2027".
std::string longDate(const platform::LocalTime& time) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const std::string_view month =
      time.month >= 1 && time.month <= 12 ? kMonths[static_cast<std::size_t>(time.month - 1)] : "";
  return std::to_string(time.day) + " " + std::string(month) + " " + std::to_string(time.year);
}

// The board's name, and how many users it has and when they were counted.
std::string heading(const std::string& board, const census::AgeCensus& census, const platform::LocalTime& countedAt) {
  return "<h1>" + (board.empty() ? std::string("Users by age") : board) + "</h1>\n<p class=\"counted\">" +
         usersText(census.usersRead) + ", counted on <time datetime=\"" + platform::rfc3339(countedAt) + "\">" +
         longDate(countedAt) + "</time></p>\n";
}

// What a band's figures read: "40 users, 29%".
std::string bandFigures(std::int32_t users, int percent) {
  return usersText(users) + ", " + std::to_string(percent) + "%";
}

// Each band's row in the chart: its label and figures on a line, the bar
// below them as long as the users against the largest band's, which takes the
// chart's width; in percent of the width, so that the chart fits any window
// while its text keeps its size.
constexpr int kChartRow = 40;
constexpr int kChartBaseline = 17;
constexpr int kBarTop = 24;
constexpr int kBarHeight = 12;

std::string barWidth(std::int32_t users, std::int32_t largest) {
  char text[32];
  const double percent = largest > 0 ? 100.0 * users / largest : 0.0;
  std::snprintf(text, sizeof text, "%.4f%%", percent);
  return text;
}

std::string chartRow(std::size_t band, std::int32_t users, int percent, std::int32_t largest) {
  const int top = static_cast<int>(band) * kChartRow;
  const std::string baseline = std::to_string(top + kChartBaseline);
  return "<g><text x=\"0\" y=\"" + baseline + "\">" + escaped(census::kAgeBands[band].label) +
         "</text><text x=\"100%\" y=\"" + baseline + "\" text-anchor=\"end\">" + bandFigures(users, percent) +
         "</text><rect class=\"bar\" x=\"0\" y=\"" + std::to_string(top + kBarTop) + "\" width=\"" +
         barWidth(users, largest) + "\" height=\"" + std::to_string(kBarHeight) + "\"/></g>\n";
}

// The bands as bars, with the figures in words for screen readers.
std::string chart(const std::string& board, const census::AgeCensus& census) {
  const BandPercents percents = bandPercents(census);
  const std::int32_t largest = *std::max_element(census.bandCount.begin(), census.bandCount.end());
  std::string description = usersText(census.usersRead) + " by age: ";
  std::string rows;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    const std::int32_t users = census.bandCount[band];
    description += (band == 0 ? "" : "; ") + escaped(census::kAgeBands[band].label) + ", " +
                   bandFigures(users, percents.band[band]);
    rows += chartRow(band, users, percents.band[band], largest);
  }
  const std::string of = board.empty() ? std::string() : " of " + board;
  const int height = static_cast<int>(census::kAgeGroupCount) * kChartRow - (kChartRow - kBarTop - kBarHeight);
  // An image to screen readers, named by its first <title> and described by its <desc>.
  return "<h2>Users by age band</h2>\n<svg class=\"chart\" role=\"img\" width=\"100%\" height=\"" +
         std::to_string(height) + "\">\n<title>Users" + of + " by age band</title>\n<desc>" + description +
         ".</desc>\n" + rows + "</svg>\n";
}

// The dry run's line on the records without a birth year and the bytes past
// the last whole record, for a census that has any; empty otherwise.
std::string countingNote(const census::AgeCensus& census) {
  std::string note;
  if (census.undatedRecords > 0) {
    note += std::string(census::kUndatedRecordsName) + ": " + std::to_string(census.undatedRecords) + " (" +
            std::string(census::kUndatedRecordsNote) + ").";
  }
  if (census.trailingBytes > 0) {
    note += (note.empty() ? "" : " ") + std::string(census::kLeftoverBytesName) + ": " +
            std::to_string(census.trailingBytes) + " (" + census::leftoverBytesNote() + ").";
  }
  return note.empty() ? note : "<p class=\"note\">" + note + "</p>\n";
}

}  // namespace

std::vector<ScreenRow> screenColours(std::string_view ansi) {
  std::vector<ScreenRow> rows;
  ScreenRow row;
  row.fill(kDefaultColour);
  Rendition rendition;
  std::size_t column = 0;
  const std::string_view introducer = platform::ansi::kControlSequence;
  for (std::size_t at = 0; at < ansi.size();) {
    const char c = ansi[at];
    if (ansi.substr(at, introducer.size()) == introducer) {
      at = applySequence(ansi, at + introducer.size(), rendition, column);
      continue;
    }
    ++at;
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.push_back(row);
      row.fill(kDefaultColour);
    } else if (column < kScreenColumns) {
      row[column++] = rendition.shown();
    }
  }
  if (column > 0) rows.push_back(row);
  return rows;
}

std::string webPage(const BulletinPair& bulletins, const census::Settings& settings,
                    const census::AgeCensus& census, const platform::LocalTime& countedAt,
                    const std::optional<std::vector<TrendPoint>>& trend) {
  const std::string board = html(settings.bbsName);
  const std::string title = board.empty() ? "Users by age" : board + ": users by age";
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"" + escaped(kSignatureText) + "\">\n"
      "<title>" + title + "</title>\n<style>\n" + std::string(kStyle) + colourRules() + "</style>\n</head>\n"
      "<body>\n<main>\n" + heading(board, census, countedAt);
  // The line break right after <pre> is not part of its text.
  page += "<pre class=\"bulletin\" aria-describedby=\"figures\">\n";
  const std::vector<ScreenRow> colours = screenColours(bulletins.ansi());
  const std::vector<std::string_view> lines = linesOf(bulletins.plain());
  // Both bulletins have the same lines; the fallback only keeps a mismatch in bounds.
  ScreenRow undrawn;
  undrawn.fill(kDefaultColour);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    page += colouredLine(lines[line], line < colours.size() ? colours[line] : undrawn) + "\n";
  }
  page += "</pre>\n" + chart(board, census) + countingNote(census);
  if (trend) page += trendFigure(*trend);
  page += figuresTable(board, census, countedAt.year) + "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace glimvor::bulletin
