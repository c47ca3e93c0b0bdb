// The web page as a browser draws it: headless Chromium lays out the sample
// BBS's page, a measuring script added to a copy of it writes where each
// character stands and in which colour, and the test reads that back from
// the dumped document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

const std::string kBinary = GLIMVOR_BINARY;

// For each character of the bulletin other than a space: its row and column
// in the text, its code point, its box (left, right, top, bottom) and its
// colour; first the background of the whole, then how many pixels scroll
// bars of its own take from its box, beside it and below it.
constexpr std::string_view kMeasuringScript = R"(<script>
(function () {
  const pre = document.querySelector('pre.bulletin');
  const lines = ['background ' + getComputedStyle(pre).backgroundColor,
                 (pre.offsetWidth - pre.clientWidth) + ' ' + (pre.offsetHeight - pre.clientHeight)];
  let row = 0, column = 0;
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const colour = getComputedStyle(node.parentElement).color;
    for (let i = 0; i < node.data.length; i++) {
      if (node.data[i] === '\n') { row++; column = 0; continue; }
      if (node.data[i] !== ' ') {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const box = range.getBoundingClientRect();
        lines.push([row, column, node.data.codePointAt(i), box.left, box.right, box.top, box.bottom, colour].join(' '));
      }
      column++;
    }
  }
  const result = document.createElement('textarea');
  result.id = 'measured';
  result.textContent = lines.join('\n');
  document.body.appendChild(result);
})();
</script>
)";

struct Drawn {
  char32_t character;
  double left, right, top, bottom;
  std::string colour;  // as CSS gives it: "rgb(170, 0, 0)"
};

struct Rendering {
  std::string background;
  int scrollBarBeside = 0, scrollBarBelow = 0;  // pixels they take of the box
  std::map<std::pair<int, int>, Drawn> cells;  // by row and column
};

Rendering parse(const std::string& measured) {
  Rendering rendering;
  std::istringstream lines(measured);
  std::string line;
  std::getline(lines, line);
  rendering.background = line.substr(line.find(' ') + 1);
  std::getline(lines, line);
  std::istringstream(line) >> rendering.scrollBarBeside >> rendering.scrollBarBelow;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int row = 0, column = 0;
    std::uint32_t character = 0;
    Drawn drawn{};
    fields >> row >> column >> character >> drawn.left >> drawn.right >> drawn.top >> drawn.bottom;
    std::getline(fields >> std::ws, drawn.colour);
    drawn.character = character;
    rendering.cells[{row, column}] = drawn;
  }
  return rendering;
}

// The sample BBS's page rendered by Chromium, or why it could not be.
struct Rendered {
  Rendering rendering;
  std::string whyNot;
};

Rendered renderSamplePage() {
  const testing::TempFolder folder;
  if (!testing::writeBbsFolder(folder.path(), testing::makeSampleBbs())) return {{}, "cannot lay the sample BBS"};
  const testing::ProgramRun run = testing::runProgram(kBinary, folder.path(), {"--html"});
  if (run.exitStatus != 0) return {{}, "the run failed: " + run.errors};
  std::string page = testing::readFile(folder / "GLIMVORS.HTM");
  page.insert(page.find("</body>"), kMeasuringScript);
  testing::writeFile(folder / "measured.html", page);
  // A fresh profile, nothing fetched or synced; the sandbox cannot start as root.
  std::vector<std::string> command = {"timeout", "120", "chromium", "--headless", "--disable-gpu",
                                      "--disable-quic", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + (folder / "profile"), "--window-size=1024,768"};
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  command.push_back("--dump-dom");
  command.push_back("file://" + (folder / "measured.html"));
  const testing::ProgramRun chromium = testing::runCommand(command, folder.path());
  const std::string open = "<textarea id=\"measured\">";
  const std::size_t start = chromium.output.find(open);
  if (chromium.exitStatus != 0 || start == std::string::npos) {
    return {{}, "chromium gave no measurement (status " + std::to_string(chromium.exitStatus) + "): " +
                    chromium.errors.substr(0, 2000)};
  }
  const std::size_t from = start + open.size();
  return {parse(chromium.output.substr(from, chromium.output.find("</textarea>", from) - from)), ""};
}

class BrowserRendering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::haveTool("chromium")) return;
    rendered_ = new Rendered(renderSamplePage());
  }
  static void TearDownTestSuite() {
    delete rendered_;
    rendered_ = nullptr;
  }
  void SetUp() override {
    if (rendered_ == nullptr) {
      GTEST_SKIP() << "chromium is missing (tools/install-deps installs it), so the page is not rendered";
    }
    ASSERT_EQ(rendered_->whyNot, "");
    ASSERT_FALSE(rendered_->rendering.cells.empty());
  }
  const Rendering& rendering() const { return rendered_->rendering; }

  static Rendered* rendered_;
};

Rendered* BrowserRendering::rendered_ = nullptr;

// The table's frame stands in these columns, from its top border (row 3) to
// its bottom one (row 18).
constexpr int kFrameColumns[] = {10, 25, 38, 51};
constexpr int kTopRow = 3, kBottomRow = 18;
// Layout rounds each run of text to 1/64 of a pixel, and the rounding gathers
// along a line of many colour runs (the name banner's) to a sixth of a pixel;
// one glyph from a font of another width would move every cell after it by
// far more.
constexpr double kRounding = 0.25;
// Light vertical, the four corners, the four tees and the cross.
const std::set<char32_t> kVerticalLines = {U'\u2502', U'\u250c', U'\u2510', U'\u251c', U'\u2524',
                                           U'\u2514', U'\u2518', U'\u252c', U'\u2534', U'\u253c'};
constexpr char32_t kHorizontal = U'\u2500', kDownRight = U'\u250c';

TEST_F(BrowserRendering, TheFramesVerticalLinesStandInOneColumnAndMeetFromRowToRow) {
  const auto& cells = rendering().cells;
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

TEST_F(BrowserRendering, EveryCharacterStandsInTheEightyColumnGrid) {
  const auto& cells = rendering().cells;
  const Drawn& first = cells.at({kTopRow, kFrameColumns[0]});
  const Drawn& last = cells.at({kTopRow, kFrameColumns[3]});
  const double width = (last.left - first.left) / (kFrameColumns[3] - kFrameColumns[0]);
  ASSERT_GT(width, 4.0);
  for (const auto& [at, drawn] : cells) {
    SCOPED_TRACE("row " + std::to_string(at.first) + ", column " + std::to_string(at.second));
    EXPECT_NEAR(drawn.left, first.left + (at.second - kFrameColumns[0]) * width, kRounding);
    EXPECT_NEAR(drawn.right - drawn.left, width, kRounding) << "so that the lines meet from column to column";
  }
  EXPECT_TRUE(cells.contains({0, 23})) << "the title's G, in column 24";
}

// In a window wider than the 80 columns, the bulletin shows whole in its box:
// no scroll bar of its own, down or across.
TEST_F(BrowserRendering, TheBulletinFitsItsBoxWithoutAScrollBar) {
  EXPECT_EQ(rendering().scrollBarBeside, 0);
  EXPECT_EQ(rendering().scrollBarBelow, 0);
}

TEST_F(BrowserRendering, KnownCellsHaveTheColoursOfTheAnsiBulletinOnBlack) {
  EXPECT_EQ(rendering().background, "rgb(0, 0, 0)");
  struct Cell {
    int row, column;
    char32_t character;
    const char* colour;
    const char* what;
  };
  for (const Cell& cell : std::vector<Cell>{
           {0, 16, kHorizontal, "rgb(170, 0, 0)", "the title's frame, red"},
           {0, 18, kHorizontal, "rgb(255, 85, 85)", "then bright red"},
           {0, 23, U'G', "rgb(255, 255, 85)", "the title's letters, bright yellow"},
           {2, 20, U'E', "rgb(85, 255, 255)", "the name banner's letters, bright cyan"},
           {3, 10, kDownRight, "rgb(0, 0, 170)", "the table's frame, blue"},
           {4, 12, U'A', "rgb(85, 255, 255)", "the column heads, bright cyan"},
           {6, 12, U'1', "rgb(85, 85, 255)", "the labels, bright blue"},
           {17, 15, U'T', "rgb(85, 85, 255)", "the totals' label, bright blue"},
       }) {
    SCOPED_TRACE(cell.what);
    ASSERT_TRUE(rendering().cells.contains({cell.row, cell.column}));
    const Drawn& drawn = rendering().cells.at({cell.row, cell.column});
    EXPECT_EQ(static_cast<std::uint32_t>(drawn.character), static_cast<std::uint32_t>(cell.character));
    EXPECT_EQ(drawn.colour, cell.colour);
  }
}

}  // namespace
}  // namespace glimvor
