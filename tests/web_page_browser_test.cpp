// The web page as a browser draws it: headless Chromium lays out pages of the
// sample BBS and of an odd one, in a desktop's window and a phone's, a
// measuring script added to a copy of each writes where each character of the
// bulletin stands and in which colour, how wide every box is against what it
// scrolls, each bar's length and the colours of every new text, and the test
// reads that back from the dumped document.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "support/disk_files.h"
#include "support/headless_browser.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

// One line per finding, each led by its kind: the window's width; the
// bulletin's background, how many pixels scroll bars of its own take from its
// box (beside it and below it) and its inner width; for each character of the
// bulletin other than a space, its row and column in the text, its code
// point, how many runs of text stand before it on its row, its box (left,
// right, top, bottom) and its colour; each element's
// scrolled and inner width, and whether it lies in the table for screen
// readers; the chart's width and each bar's; and each new text's colour and
// the background it stands on.
constexpr std::string_view kMeasuring = R"(  const lines = ['window ' + window.innerWidth];
  const backgroundOf = function (element) {
    for (let e = element; e; e = e.parentElement) {
      const colour = getComputedStyle(e).backgroundColor;
      if (colour !== 'rgba(0, 0, 0, 0)' && colour !== 'transparent') return colour;
    }
    return 'rgb(255, 255, 255)';
  };
  const pre = document.querySelector('pre.bulletin');
  lines.push('background ' + getComputedStyle(pre).backgroundColor);
  lines.push('bulletin ' + (pre.offsetWidth - pre.clientWidth) + ' ' + (pre.offsetHeight - pre.clientHeight) + ' ' +
             pre.getBoundingClientRect().width);
  let row = 0, column = 0, runs = -1;
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const colour = getComputedStyle(node.parentElement).color;
    runs++;
    for (let i = 0; i < node.data.length; i++) {
      if (node.data[i] === '\n') { row++; column = 0; runs = 0; continue; }
      if (node.data[i] !== ' ') {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const box = range.getBoundingClientRect();
        lines.push(['cell', row, column, node.data.codePointAt(i), runs, box.left, box.right, box.top, box.bottom,
                    colour].join(' '));
      }
      column++;
    }
  }
  const root = document.documentElement;
  lines.push(['box', root.scrollWidth, root.clientWidth, 0, 'document'].join(' '));
  for (const element of document.querySelectorAll('body, body *')) {
    const name = element.tagName.toLowerCase() + (element.className.baseVal !== undefined ?
                 (element.className.baseVal ? '.' + element.className.baseVal : '') :
                 (element.className ? '.' + element.className : ''));
    lines.push(['box', element.scrollWidth, element.clientWidth, element.closest('.figures') ? 1 : 0, name].join(' '));
  }
  const chart = document.querySelector('svg.chart');
  lines.push('chart ' + chart.getBoundingClientRect().width);
  for (const bar of chart.querySelectorAll('rect')) {
    lines.push('bar ' + bar.getBoundingClientRect().width + ' | ' + getComputedStyle(bar).fill + ' | ' +
               backgroundOf(chart));
  }
  for (const element of document.querySelectorAll('h1, h2, p, time, svg text')) {
    const svg = element.closest('svg');
    const colour = svg ? getComputedStyle(element).fill : getComputedStyle(element).color;
    lines.push('text ' + element.tagName.toLowerCase() + ' | ' + colour + ' | ' + backgroundOf(svg || element) + ' | ' +
               element.textContent.replace(/\s+/g, ' '));
  }
)";

struct Drawn {
  char32_t character;
  int runsBefore;  // on its row
  double left, right, top, bottom;
  std::string colour;  // as CSS gives it: "rgb(170, 0, 0)"
};

// An element's scrolled width against its inner width.
struct Box {
  std::string name;  // its tag and class, or "document"
  double scrollWidth = 0, clientWidth = 0;
  bool forScreenReaders = false;  // in the table clipped to nothing on purpose
};

// A colour and the background it stands on, as CSS gives them.
struct Colours {
  std::string what;
  std::string colour, background;
};

struct Rendering {
  double window = 0;  // the window's width in CSS pixels
  std::string background;
  int scrollBarBeside = 0, scrollBarBelow = 0;  // pixels they take of the bulletin's box
  double bulletinWidth = 0;
  std::map<std::pair<int, int>, Drawn> cells;  // by row and column
  std::vector<Box> boxes;
  double chartWidth = 0;
  std::vector<double> bars;  // each band's, in the bands' order
  std::vector<Colours> texts;
  std::vector<Colours> barColours;
};

// The fields of `line` that " | " parts.
std::vector<std::string> partsOf(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = line.find(" | "); at != std::string::npos; at = line.find(" | ", from)) {
    parts.push_back(line.substr(from, at - from));
    from = at + 3;
  }
  parts.push_back(line.substr(from));
  return parts;
}

Rendering parse(const std::string& measured) {
  Rendering rendering;
  std::istringstream lines(measured);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "window") {
      fields >> rendering.window;
    } else if (kind == "background") {
      std::getline(fields >> std::ws, rendering.background);
    } else if (kind == "bulletin") {
      fields >> rendering.scrollBarBeside >> rendering.scrollBarBelow >> rendering.bulletinWidth;
    } else if (kind == "cell") {
      int row = 0, column = 0;
      std::uint32_t character = 0;
      Drawn drawn{};
      fields >> row >> column >> character >> drawn.runsBefore >> drawn.left >> drawn.right >> drawn.top >> drawn.bottom;
      std::getline(fields >> std::ws, drawn.colour);
      drawn.character = character;
      rendering.cells[{row, column}] = drawn;
    } else if (kind == "box") {
      Box box;
      int hidden = 0;
      fields >> box.scrollWidth >> box.clientWidth >> hidden >> box.name;
      box.forScreenReaders = hidden != 0;
      rendering.boxes.push_back(box);
    } else if (kind == "chart") {
      fields >> rendering.chartWidth;
    } else if (kind == "bar") {
      const std::vector<std::string> parts = partsOf(line.substr(4));
      rendering.bars.push_back(std::stod(parts.at(0)));
      rendering.barColours.push_back({"bar " + std::to_string(rendering.bars.size()), parts.at(1), parts.at(2)});
    } else if (kind == "text") {
      const std::vector<std::string> parts = partsOf(line.substr(5));
      rendering.texts.push_back({parts.at(0) + " \"" + parts.at(3) + "\"", parts.at(1), parts.at(2)});
    }
  }
  return rendering;
}

// A page to render, its census, and the window to render it in.
struct PageInWindow {
  std::string what;
  std::string page;
  census::AgeCensus census;
  int width, height;
};

// The sample BBS's page, whose bands all have users, and an odd board's: a
// name of one long word and the characters HTML cares about, an empty band,
// undated records and bytes left over.
std::vector<PageInWindow> pagesToRender() {
  census::AgeCensus odd{134, {3, 12, 40, 25, 18, 22, 9, 4, 1, 0}, 2, 17};
  const census::Settings oddSettings =
      census::parseSettings("<b>&\"Caf\x82\"</b>Zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\n");
  const std::string oddPage = bulletin::webPage(bulletin::composeBulletins(oddSettings, odd), oddSettings, odd,
                                                testing::kSampleTime);
  std::vector<PageInWindow> pages;
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 800}, {360, 740}}) {
    const std::string window = " at " + std::to_string(width) + "x" + std::to_string(height);
    pages.push_back({"the sample" + window, testing::samplePage(), testing::sampleCensus(), width, height});
    pages.push_back({"the odd board" + window, oddPage, odd, width, height});
  }
  return pages;
}

// A page rendered by Chromium, or why it could not be.
struct Rendered {
  std::string what;
  census::AgeCensus census;
  int width = 0;
  Rendering rendering;
  std::string whyNot;
};

// A headless window is never narrower than 500 pixels, so each page is laid
// out in a frame of the window's size, as a window of that size would lay it
// out; the frame's document comes from the page itself (srcdoc), so the host
// may read what its measuring script wrote and hand it on.
std::string inAFrame(const std::string& page, int width, int height) {
  std::string frame = "<!DOCTYPE html>\n<html><body style=\"margin:0\">"
                      "<iframe id=\"page\" style=\"border:0;display:block\" width=\"";
  frame += std::to_string(width);
  frame += "\" height=\"";
  frame += std::to_string(height);
  frame += "\" srcdoc=\"";
  for (const char c : page) {
    switch (c) {
      case '&': frame += "&amp;"; break;
      case '"': frame += "&quot;"; break;
      default: frame += c;
    }
  }
  frame += "\"></iframe>\n<script>\n"
           "const frame = document.getElementById('page');\n"
           "const handOn = function () {\n"
           "  const lines = [frame.contentDocument.getElementById('measured').textContent];\n";
  frame += testing::kWriteMeasured;
  frame += "};\n"
           "if (frame.contentDocument && frame.contentDocument.getElementById('measured')) handOn();\n"
           "else frame.addEventListener('load', handOn);\n"
           "</script></body></html>\n";
  return frame;
}

Rendered render(const PageInWindow& page) {
  Rendered rendered{page.what, page.census, page.width, {}, {}};
  const testing::TempDirectory directory;
  std::string measured = page.page;
  measured.insert(measured.find("</body>"), testing::measuringScript(kMeasuring));
  testing::writeFile(directory / "measured.html", inAFrame(measured, page.width, page.height));
  const testing::ProgramRun chromium =
      testing::dumpedDocument(directory.path(), "measured.html", page.width + 100, page.height + 100);
  const std::optional<std::string> text = testing::measurement(chromium.output);
  if (chromium.exitStatus != 0 || !text) {
    rendered.whyNot = "chromium gave no measurement (status " + std::to_string(chromium.exitStatus) + "): " +
                      chromium.errors.substr(0, 2000);
    return rendered;
  }
  rendered.rendering = parse(*text);
  return rendered;
}

class BrowserRendering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::haveTool("chromium")) return;
    renderings_ = new std::vector<Rendered>();
    for (const PageInWindow& page : pagesToRender()) renderings_->push_back(render(page));
  }
  static void TearDownTestSuite() {
    delete renderings_;
    renderings_ = nullptr;
  }
  void SetUp() override {
    if (renderings_ == nullptr) {
      GTEST_SKIP() << "chromium is missing (tools/install-deps installs it), so the page is not rendered";
    }
    for (const Rendered& rendered : *renderings_) {
      SCOPED_TRACE(rendered.what);
      ASSERT_EQ(rendered.whyNot, "");
      ASSERT_FALSE(rendered.rendering.cells.empty());
      ASSERT_EQ(rendered.rendering.window, rendered.width) << "the window the page is measured in";
    }
  }
  static const std::vector<Rendered>& renderings() { return *renderings_; }

  static std::vector<Rendered>* renderings_;
};

std::vector<Rendered>* BrowserRendering::renderings_ = nullptr;

// The table's frame stands in these columns, from its top border (row 3) to
// its bottom one (row 18).
constexpr int kFrameColumns[] = {10, 25, 38, 51};
constexpr int kTopRow = 3, kBottomRow = 18;
// Layout rounds the width of each run of text up to a whole 1/64 of a pixel,
// so a cell stands right of its place in the grid by up to that much for each
// run before it on its row (the name banner's letters and lines are runs of
// one or two characters each), and left of it by no more than the first
// frame cell's own rounding; one glyph from a font of another width would move
// every cell after it by far more. The frame's columns, after a few runs at
// most, stand within a quarter of a pixel.
constexpr double kLayoutUnit = 1.0 / 64;
constexpr double kRounding = 0.25;
// Light vertical, the four corners, the four tees and the cross.
const std::set<char32_t> kVerticalLines = {U'\u2502', U'\u250c', U'\u2510', U'\u251c', U'\u2524',
                                           U'\u2514', U'\u2518', U'\u252c', U'\u2534', U'\u253c'};
constexpr char32_t kHorizontal = U'\u2500', kDownRight = U'\u250c';

TEST_F(BrowserRendering, TheFramesVerticalLinesStandInOneColumnAndMeetFromRowToRow) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    const auto& cells = rendered.rendering.cells;
    for (const int column : kFrameColumns) {
      SCOPED_TRACE("column " + std::to_string(column));
      const Drawn& top = cells.at({kTopRow, column});
      for (int row = kTopRow; row <= kBottomRow; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_TRUE(cells.contains({row, column}));
        const Drawn& drawn = cells.at({row, column});
        EXPECT_TRUE(kVerticalLines.contains(drawn.character)) << static_cast<std::uint32_t>(drawn.character);
        EXPECT_NEAR(drawn.left, top.left, kRounding);
        EXPECT_NEAR(drawn.right, top.right, kRounding);
        if (row == kTopRow) continue;
        const Drawn& above = cells.at({row - 1, column});
        EXPECT_GE(above.bottom, drawn.top - 0.01) << "the line above reaches this one";
        const double pitch = cells.at({kTopRow + 1, column}).top - top.top;
        EXPECT_NEAR(drawn.top - above.top, pitch, 0.01) << "every row as high as the others";
      }
    }
  }
}

// In every window the 80 columns fit the bulletin's box, scaled down where
// the window is narrower than they are at their full size, never further.
TEST_F(BrowserRendering, EveryCharacterStandsInTheEightyColumnGrid) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    const Rendering& rendering = rendered.rendering;
    const auto& cells = rendering.cells;
    const Drawn& first = cells.at({kTopRow, kFrameColumns[0]});
    const Drawn& last = cells.at({kTopRow, kFrameColumns[3]});
    const double width = (last.left - first.left) / (kFrameColumns[3] - kFrameColumns[0]);
    ASSERT_GT(width, 3.0);
    EXPECT_LE(80 * width, rendering.bulletinWidth + kRounding) << "the 80 columns fit the bulletin's box";
    if (width < 9.0) {
      EXPECT_GE(80 * width, 0.98 * rendering.bulletinWidth) << "scaled down to the box's width, not further";
    }
    for (const auto& [at, drawn] : cells) {
      SCOPED_TRACE("row " + std::to_string(at.first) + ", column " + std::to_string(at.second));
      const double offset = drawn.left - (first.left + (at.second - kFrameColumns[0]) * width);
      EXPECT_GE(offset, -kLayoutUnit - 0.001);
      EXPECT_LE(offset, drawn.runsBefore * kLayoutUnit + 0.001) << "after " << drawn.runsBefore << " runs";
      EXPECT_NEAR(drawn.right - drawn.left, width, kRounding) << "so that the lines meet from column to column";
    }
    EXPECT_TRUE(cells.contains({0, 23})) << "the title's G, in column 24";
  }
}

// The bulletin shows whole in its box: no scroll bar of its own, down or
// across; and neither the page nor any box in it is wider than what it shows,
// in a desktop's window or a phone's. The table for screen readers is clipped
// to nothing on purpose, and is never shown.
TEST_F(BrowserRendering, NothingScrollsSideways) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    EXPECT_EQ(rendered.rendering.scrollBarBeside, 0);
    EXPECT_EQ(rendered.rendering.scrollBarBelow, 0);
    ASSERT_GT(rendered.rendering.boxes.size(), 20u);
    for (const Box& box : rendered.rendering.boxes) {
      if (box.forScreenReaders) continue;
      SCOPED_TRACE(box.name);
      EXPECT_LE(box.scrollWidth, box.clientWidth);
    }
  }
}

// Each band's bar is as long against the chart's width as its users against
// the largest band's, within a pixel: the largest fills the chart, an empty
// band has none.
TEST_F(BrowserRendering, EachBarIsAsLongAsItsBandsUsers) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    const Rendering& rendering = rendered.rendering;
    const auto& users = rendered.census.bandCount;
    ASSERT_EQ(rendering.bars.size(), census::kAgeGroupCount);
    const double largest = *std::max_element(users.begin(), users.end());
    EXPECT_GT(rendering.chartWidth, 0.5 * rendered.width) << "the chart takes the page's width";
    for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
      SCOPED_TRACE(std::string(census::kAgeBands[band].label));
      EXPECT_NEAR(rendering.bars[band], rendering.chartWidth * users[band] / largest, 1.0);
      if (users[band] == 0) {
        EXPECT_EQ(rendering.bars[band], 0.0);
      }
    }
  }
}

TEST(Contrast, IsWcagsRatio) {
  EXPECT_NEAR(testing::contrast("rgb(0, 0, 0)", "rgb(255, 255, 255)"), 21.0, 1e-9);
  EXPECT_NEAR(testing::contrast("rgb(255, 255, 255)", "rgb(0, 0, 0)"), 21.0, 1e-9);
  EXPECT_NEAR(testing::contrast("rgb(118, 118, 118)", "rgb(255, 255, 255)"), 4.54, 0.01) << "the grey known to pass";
  EXPECT_LT(testing::contrast("rgb(85, 85, 255)", "rgb(0, 0, 0)"), 4.5) << "the bulletin's bright blue would not";
}

// Every text the page adds around the bulletin, and every bar, stands out
// from its background at 4.5:1 at least, in the colours the browser computed;
// the bulletin's own sixteen colours are the callers' and are left as they are.
TEST_F(BrowserRendering, EveryNewTextAndBarStandsOutFromItsBackground) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    const Rendering& rendering = rendered.rendering;
    // The heading, its line, the time, the chart's heading and its 20 texts.
    EXPECT_GE(rendering.texts.size(), 24u);
    std::vector<Colours> all = rendering.texts;
    all.insert(all.end(), rendering.barColours.begin(), rendering.barColours.end());
    for (const Colours& text : all) {
      SCOPED_TRACE(text.what + " in " + text.colour + " on " + text.background);
      EXPECT_GE(testing::contrast(text.colour, text.background), 4.5);
    }
  }
}

TEST_F(BrowserRendering, TheHeadingNamesTheBoardItsUsersAndTheDay) {
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    std::vector<std::string> seen;
    for (const Colours& text : rendered.rendering.texts) seen.push_back(text.what);
    const bool odd = rendered.census.undatedRecords > 0;
    EXPECT_EQ(seen.front(), odd ? "h1 \"<b>&\"Caf\xc3\xa9\"</b>Zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\"" : "h1 \"Example BBS\"");
    EXPECT_EQ(seen.at(1), odd ? "p \"134 users, counted on 31 December 2026\"" : "p \"137 users, counted on 31 December 2026\"");
    if (odd) {
      EXPECT_NE(std::find(seen.begin(), seen.end(),
                          "p \"Undated records: 2 (no two-digit birth year; counted all the same). Bytes left over: 17 "
                          "(after the last whole 393-byte record).\""),
                seen.end());
    }
  }
}

TEST_F(BrowserRendering, KnownCellsHaveTheColoursOfTheAnsiBulletinOnBlack) {
  struct Cell {
    int row, column;
    char32_t character;
    const char* colour;
    const char* what;
  };
  const std::vector<Cell> known = {
      {0, 16, kHorizontal, "rgb(170, 0, 0)", "the title's frame, red"},
      {0, 18, kHorizontal, "rgb(255, 85, 85)", "then bright red"},
      {0, 23, U'G', "rgb(255, 255, 85)", "the title's letters, bright yellow"},
      {3, 10, kDownRight, "rgb(0, 0, 170)", "the table's frame, blue"},
      {4, 12, U'A', "rgb(85, 255, 255)", "the column heads, bright cyan"},
      {6, 12, U'1', "rgb(85, 85, 255)", "the labels, bright blue"},
      {17, 15, U'T', "rgb(85, 85, 255)", "the totals' label, bright blue"},
  };
  for (const Rendered& rendered : renderings()) {
    SCOPED_TRACE(rendered.what);
    EXPECT_EQ(rendered.rendering.background, "rgb(0, 0, 0)");
    for (const Cell& cell : known) {
      SCOPED_TRACE(cell.what);
      ASSERT_TRUE(rendered.rendering.cells.contains({cell.row, cell.column}));
      const Drawn& drawn = rendered.rendering.cells.at({cell.row, cell.column});
      EXPECT_EQ(static_cast<std::uint32_t>(drawn.character), static_cast<std::uint32_t>(cell.character));
      EXPECT_EQ(drawn.colour, cell.colour);
    }
  }
}

}  // namespace
}  // namespace glimvor
