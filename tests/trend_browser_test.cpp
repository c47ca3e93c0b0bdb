// The trend as a browser draws it on a narrow screen: headless Chromium lays
// out a page whose history holds three censuses, 360 pixels wide, and a
// measuring script added to a copy of it writes where the drawing and each of
// its labels stand and in which colours, read back from the dumped document.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/headless_browser.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

// A phone's screen, in CSS pixels.
constexpr int kScreen = 360;

// The viewport's width and the document's, the drawing's box, then for each
// label its box, its fill and the page's background, and the line's stroke.
constexpr std::string_view kMeasuring = R"(  // The page's first drawing is the bands' chart; the trend's is the one with a line.
  const svg = document.querySelector('polyline').closest('svg');
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom].join(' '); };
  const lines = [innerWidth + ' ' + document.documentElement.scrollWidth, 'svg ' + box(svg),
                 'background ' + getComputedStyle(document.documentElement).backgroundColor,
                 'stroke ' + getComputedStyle(svg.querySelector('polyline')).stroke];
  for (const text of svg.querySelectorAll('text')) {
    lines.push('text ' + box(text) + ' ' + getComputedStyle(text).fill);
  }
)";

TEST(TrendInABrowser, FitsA360PixelScreenWithItsLabelsReadable) {
  if (!testing::haveTool("chromium")) GTEST_SKIP() << "chromium is missing (tools/install-deps installs it)";
  const testing::TempDirectory directory;
  ASSERT_TRUE(testing::writeBbsDirectory(directory.path(), testing::makeSampleBbs()));
  std::string history;
  for (const char* line : {R"({"format":1,"counted_at":"2001-03-01T04:15:00+01:00","records":12})",
                           R"({"format":1,"counted_at":"2012-07-14T04:15:00+02:00","records":9999})"}) {
    history += std::string(line) + "\n";
  }
  testing::writeFile(directory / "AGES.JSONL", history);
  const testing::ProgramRun run =
      testing::runProgram(GLIMVOR_BINARY, directory.path(), {"--html", "--history", "AGES.JSONL"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  std::string page = testing::readFile(directory / "GLIMVORS.HTM");
  page.insert(page.find("</body>"), testing::measuringScript(kMeasuring));
  // Headless Chromium keeps its window at least 500 pixels wide: the page is
  // held to the phone's width instead.
  page.insert(page.find("</head>"), "<style>html{width:" + std::to_string(kScreen) + "px}</style>\n");
  testing::writeFile(directory / "measured.html", page);
  const testing::ProgramRun chromium = testing::dumpedDocument(directory.path(), "measured.html", kScreen, 800);
  const std::optional<std::string> text = testing::measurement(chromium.output);
  ASSERT_TRUE(text) << chromium.errors.substr(0, 2000);
  std::istringstream measured(*text);

  double viewport = 0, documentWidth = 0;
  measured >> viewport >> documentWidth;
  EXPECT_LE(documentWidth, viewport);
  std::string word, background, stroke;
  double left = 0, right = 0, top = 0, bottom = 0;
  measured >> word >> left >> right >> top >> bottom;
  ASSERT_EQ(word, "svg");
  EXPECT_GE(left, 0);
  EXPECT_GE(viewport, kScreen);
  EXPECT_LE(right, kScreen) << "the drawing fits the screen";
  EXPECT_GE(right - left, 0.8 * kScreen) << "and is not shrunk to a stamp";
  measured >> word;
  std::getline(measured >> std::ws, background);
  measured >> word;
  std::getline(measured >> std::ws, stroke);
  EXPECT_GE(testing::contrast(stroke, background), 4.5) << stroke << " on " << background;
  int labels = 0;
  for (std::string line; std::getline(measured, line);) {
    if (line.rfind("text ", 0) != 0) continue;
    SCOPED_TRACE(line);
    std::istringstream text(line.substr(5));
    double l = 0, r = 0, t = 0, b = 0;
    std::string fill;
    text >> l >> r >> t >> b;
    std::getline(text >> std::ws, fill);
    EXPECT_GE(l, left);
    EXPECT_LE(r, right) << "no label cut off";
    EXPECT_GE(t, top);
    EXPECT_LE(b, bottom);
    EXPECT_GE(b - t, 9) << "large enough to read";
    EXPECT_GE(testing::contrast(fill, background), 4.5) << fill << " on " << background;
    ++labels;
  }
  EXPECT_EQ(labels, 5) << "two counts, two dates and the caption";
}

}  // namespace
}  // namespace glimvor
