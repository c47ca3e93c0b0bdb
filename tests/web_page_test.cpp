/*
 * Checks the web page made from an age census: its coloured screen, heading, chart, figures table,
 * notes and markup. Most tests go the same way: settings text is parsed, bulletins are composed
 * from settings and census, and the page is built from all of these with a fixed time, so the
 * output can be compared as exact strings. The page is then searched for literal markup or taken
 * apart by small regex readers, one giving an element's text and another the chart's bars. No
 * state is shared between tests, since each builds its own census and page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "bulletin/age_table.h"
#include "bulletin/compose.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "platform/cp437.h"
#include "support/disk_files.h"
#include "support/example_bbs.h"
#include "support/memory/fixed_clock.h"
#include "support/program_run.h"
#include "support/temp_directory.h"

namespace glimvor {
namespace {

using bulletin::TextColour;

// The user total is written out beside the counts, not summed from them, so a change to the
// example's counts needs the 134 here and the figures in the expected markup below changed with
// it.
census::AgeCensus exampleCensus() {
  census::AgeCensus census;
  census.usersRead = 134;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    census.bandCount[band] = testing::kExampleCounts[band];
  }
  return census;
}

// The example's census and its bulletins and page, under the configuration
// `settingsFile`.
struct Example {
  // The first line is the board's name, which the tests look for in the title, the caption and the
  // heading.
  explicit Example(const std::string& settingsFile = "Example BBS\nThe Sysop\n")
      : settings(census::parseSettings(settingsFile)) {}

  // These four are initialised in the order they are declared, and each uses the ones above it:
  // the bulletins need settings and census, the page needs all three. Reordering them would read a
  // member before it is constructed. A later change to the census doesn't reach the bulletins or
  // the page.
  census::Settings settings;
  census::AgeCensus census = exampleCensus();
  bulletin::BulletinPair bulletins = bulletin::composeBulletins(settings, census);
  std::string page = bulletin::webPage(bulletins, settings, census, platform::FixedClock::timeIn(1995));
};

// The text of the first element `tag` in `page` as a browser reads it: its
// tags removed, the character references HTML needs decoded, and for <pre> the
// line break right after the tag dropped.
std::string textOf(const std::string& page, const std::string& tag) {
  // The search leaves out the closing bracket so that a start tag with attributes matches, such as
  // <pre class="bulletin">. The element must be in the page, as a failed search isn't reported.
  const std::size_t open = page.find("<" + tag);
  std::size_t start = page.find('>', open) + 1;
  if (tag == "pre" && page[start] == '\n') ++start;
  std::string inner = page.substr(start, page.find("</" + tag + ">", start) - start);
  // Tags go before the references are decoded. The other way round, a name written &lt;b&gt; would
  // turn into <b> and be stripped as if it were markup.
  inner = std::regex_replace(inner, std::regex("<[^>]*>"), "");
  // The ampersand comes last so that nothing is decoded twice: &amp;lt; must end as the text &lt;,
  // but with the ampersand first it would go on to become <.
  const std::vector<std::pair<std::string, std::string>> references = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [reference, character] : references) {
    inner = std::regex_replace(inner, std::regex(reference), character);
  }
  return inner;
}

TEST(WebPage, TheScreenHasTheColoursOfTheAnsiBulletin) {
  const Example example;
  const std::vector<bulletin::ScreenRow> rows = bulletin::screenColours(example.bulletins.ansi());
  // An ASSERT, because the cells below index rows up to 19 and must not run past the end.
  ASSERT_EQ(rows.size(), bulletin::kBulletinLineCount);
  // Rows and columns count from 0. Colours are numbered in the PC's order, not that of the ANSI
  // sequences: blue is 1 and red is 4, and the bright form is 8 more, so bright blue is 9 and
  // bright red 12.
  struct Cell {
    std::size_t row, column;
    TextColour colour;
    const char* what;
  };
  for (const Cell& cell : std::vector<Cell>{
           {0, 16, 4, "the title's first line characters, red"},
           {0, 18, 12, "then bright red"},
           {0, 23, 14, "the title's G, bright yellow"},
           {0, 41, 12, "the title's last bright line character"},
           {0, 42, 4, "and the last two plain red again"},
           {2, 20, 11, "the name banner's E, bright cyan"},
           {2, 13, 1, "the name banner's frame, blue"},
           {3, 10, 1, "the table's top left corner, blue"},
           {4, 12, 11, "a column head, bright cyan"},
           {6, 11, 9, "a label, bright blue"},
           {6, 28, 9, "a count, bright blue"},
           {6, 38, 1, "a bar, blue"},
           {19, 10, 0, "the signature, black"},
           {0, 5, bulletin::kDefaultColour, "the margin, nothing drawn"},
       }) {
    SCOPED_TRACE(cell.what);
    // The unary plus promotes the colours to plain numbers, so that a failure prints them as such.
    EXPECT_EQ(+rows[cell.row][cell.column], +cell.colour);
  }
}

TEST(WebPage, ReadsTheSequencesAsATerminalDoes) {
  // Traced through: the cursor moves to column 1 for a, then b, c and d fall on columns 2, 3 and
  // 4. On the next row e is at column 2 after a move of two, f at 3 and g at 4. From column 5 a
  // move of 200 stops at 79, where h is drawn.
  const std::vector<bulletin::ScreenRow> rows = bulletin::screenColours(
      "\x1b[0Ca\x1b[1;31mb\x1b[mc\x1b[33m\x1b[1md\r\n\x1b[2Ce\x1b[5;35mf\x1b[0;0Hg\x1b[200Ch");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(+rows[0][1], 7) << "0 moves one column";
  EXPECT_EQ(+rows[0][2], 12) << "bold red is bright red";
  EXPECT_EQ(+rows[0][3], 7) << "an empty parameter resets";
  EXPECT_EQ(+rows[0][4], 14) << "yellow becomes bright with bold, set in either order";
  EXPECT_EQ(+rows[1][2], 14) << "the colour goes on past the line's end";
  EXPECT_EQ(+rows[1][3], 13) << "an unknown parameter beside a colour changes nothing";
  EXPECT_EQ(+rows[1][4], 13) << "another sequence draws nothing and moves nothing";
  EXPECT_EQ(+rows[1][79], 13) << "the cursor stops at the last column";
}

TEST(WebPage, ItsTextIsThePlainBulletinsAndEachCharacterHasItsScreenColour) {
  const Example example;
  EXPECT_EQ(textOf(example.page, "pre"), platform::cp437::utf8FromCp437(example.bulletins.plain()))
      << "the line break after <pre> is not part of the text";
  EXPECT_NE(example.page.find("<pre class=\"bulletin\" aria-describedby=\"figures\">\n "), std::string::npos)
      << "the text begins after that line break";
  // The title's G and the first band's count, in the classes of their colours.
  EXPECT_NE(example.page.find("<span class=\"c14\">G</span>"), std::string::npos);
  // One span covers the count and the blanks that pad it, since a run of one colour shares a span.
  EXPECT_NE(example.page.find("<span class=\"c9\">3        </span>"), std::string::npos);
  // The class number is the colour's number, so 14 needs a style rule giving bright yellow.
  EXPECT_NE(example.page.find(".c14{color:#ffff55}"), std::string::npos);
  EXPECT_EQ(example.page.find("Glimvor age bulletin</span>"), std::string::npos) << "the hidden signature is no text";
}

TEST(WebPage, IsOneSelfContainedPageThatNamesTheBoard) {
  const Example example;
  const std::string& page = example.page;
  // Searching backwards from position 0 can match only there, so this asks that the page starts
  // with the text.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  EXPECT_NE(page.find("<title>Example BBS: users by age</title>"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</html>\n"));
  // Besides references to other resources, this bars carriage returns: the page's lines end in a
  // bare line feed. Barring http: also keeps out a namespace on the SVG, which HTML doesn't need
  // for inline drawings.
  for (const char* outside :
       {"<script", "<link", "<img", "src=", "href=", "url(", "@import", "http:", "https:", "\r"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // Every element but the void ones and the SVG's self-closed ones closes, in order.
  std::vector<std::string> open;
  // The groups are the closing slash, the name and the self-closing slash. The middle part is lazy
  // so that the last slash falls to its own group instead of being swallowed. Names match letters
  // only, so h1 is kept as h, alike for its start and end tags. The doctype doesn't match at all.
  const std::regex tag(R"(<(/?)([a-z]+)[^>]*?(/?)>)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    if (name == "meta" || (*it)[3] == "/") continue;
    if ((*it)[1] == "") {
      open.push_back(name);
      continue;
    }
    // Stops the test before back() is called on an empty vector.
    ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
    ASSERT_EQ(open.back(), name);
    open.pop_back();
  }
  EXPECT_TRUE(open.empty());
}

TEST(WebPage, TheFiguresAreATableForScreenReaders) {
  const Example example;
  const std::string table = example.page.substr(example.page.find("<table"));
  EXPECT_NE(example.page.find("aria-describedby=\"figures\""), std::string::npos);
  EXPECT_NE(table.find("<caption>Users of Example BBS by age in 1995</caption>"), std::string::npos);
  EXPECT_NE(table.find("<th scope=\"col\">Age Category</th><th scope=\"col\"># of Users</th>"), std::string::npos);
  // 40 of 134 users is 29.85 percent, printed as 30.
  EXPECT_NE(table.find("<tr><th scope=\"row\">16 to 20</th><td>40</td><td>30</td></tr>"), std::string::npos);
  EXPECT_NE(table.find("<tfoot>\n<tr><th scope=\"row\">Totals</th><td>134</td><td>100</td></tr>"), std::string::npos);
  // The totals row in the table's foot opens the same way as a band's row, while the column heads
  // have scope="col" and aren't counted.
  const std::regex row("<tr><th scope=\"row\">");
  EXPECT_EQ(std::distance(std::sregex_iterator(table.begin(), table.end(), row), std::sregex_iterator()), 11)
      << "ten bands and the totals";
}

TEST(WebPage, TheBoardsNameIsUnicodeAndCannotMakeMarkup) {
  struct Case {
    const char* name;       // code page 437
    const char* title;      // the <title>
    const char* inBanner;   // a piece of the banner line's text
  };
  // Byte 82 is é in code page 437 and becomes the two bytes c3 a9 in UTF-8. The banner piece shows
  // a colour span ending after the whole reference &lt; and not inside it.
  for (const Case& c : std::vector<Case>{
           {"<b>&\"Caf\x82\"", "&lt;b&gt;&amp;&quot;Caf\xc3\xa9&quot;: users by age", "&lt;</span>"},
           {"", "Users by age", ""},
       }) {
    SCOPED_TRACE(c.title);
    const Example example(std::string(c.name) + "\n");
    const std::string& page = example.page;
    EXPECT_NE(page.find("<title>" + std::string(c.title) + "</title>"), std::string::npos);
    EXPECT_NE(page.find(c.inBanner), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // Decoding must give back the name unchanged, so escaping may neither lose nor double a
    // character.
    EXPECT_EQ(textOf(page, "pre"), platform::cp437::utf8FromCp437(example.bulletins.plain()));
  }
}

// The heading tells whose board it is, how many users it has and when they
// were counted: the day in words, the moment to the second with its offset
// from UTC for machines.
TEST(WebPage, TheHeadingNamesTheBoardItsUsersAndWhenTheyWereCounted) {
  struct Case {
    const char* name;  // code page 437
    std::int32_t users;
    // Year, month, day, hour, minute, second, then the offset from UTC in minutes. An offset of
    // -210 must give -03:30: dividing by 60 leaves -3 and -30, yet the sign may be written only
    // once.
    platform::LocalTime at;
    const char* heading;
  };
  for (const Case& c : std::vector<Case>{
           {"Example BBS", 310, {2027, 1, 2, 4, 15, 0, 60},
            "<h1>Example BBS</h1>\n<p class=\"counted\">310 users, counted on "
            "<time datetime=\"2027-01-02T04:15:00+01:00\">2 January 2027</time></p>\n"},
           {"", 1, {2026, 12, 31, 23, 59, 59, -(3 * 60 + 30)},
            "<h1>Users by age</h1>\n<p class=\"counted\">1 user, counted on "
            "<time datetime=\"2026-12-31T23:59:59-03:30\">31 December 2026</time></p>\n"},
           {"<b>&\"Caf\x82\"", 0, {1995, 7, 9, 0, 0, 0, 0},
            "<h1>&lt;b&gt;&amp;&quot;Caf\xc3\xa9&quot;</h1>\n<p class=\"counted\">0 users, counted on "
            "<time datetime=\"1995-07-09T00:00:00+00:00\">9 July 1995</time></p>\n"},
       }) {
    SCOPED_TRACE(c.heading);
    const census::Settings settings = census::parseSettings(std::string(c.name) + "\n");
    census::AgeCensus census;
    census.usersRead = c.users;
    // All users go into one band, so that the bands still add up to the total.
    census.bandCount[3] = c.users;
    const std::string page = bulletin::webPage(bulletin::composeBulletins(settings, census), settings, census, c.at);
    // The heading must stand directly between the start of main and the bulletin, with nothing
    // else around it.
    EXPECT_NE(page.find("<main>\n" + std::string(c.heading) + "<pre class=\"bulletin\""), std::string::npos) << page;
  }
}

// The width of each bar in the chart, in percent of the chart's, and the
// figures beside each, in the bands' order.
struct Bar {
  std::string label, figures;
  double width;
};
std::vector<Bar> barsOf(const std::string& page) {
  std::vector<Bar> bars;
  // The pattern spells out a bar's whole markup, so a bar written otherwise is left out and shows
  // up as a wrong number of bars. The width takes digits and a point only, so one in exponent form
  // wouldn't match.
  const std::regex band(
      R"re(<g><text x="0" y="\d+">([^<]*)</text><text x="100%" y="\d+" text-anchor="end">([^<]*)</text>)re"
      R"re(<rect class="bar" x="0" y="\d+" width="([0-9.]+)%" height="\d+"/></g>)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), band); it != std::sregex_iterator(); ++it) {
    bars.push_back({(*it)[1], (*it)[2], std::stod((*it)[3])});
  }
  return bars;
}

// One bar per band, as long against the chart as its users against the
// largest band's, with its label, its users and its percent as the bulletin
// prints it; an empty band's bar has no length, and so has every bar of an
// empty census.
TEST(WebPage, TheChartHasABarForEachBandAsLongAsItsUsers) {
  struct Case {
    const char* what;
    census::AgeCensus census;
  };
  // Each census gives the total first, then the ten bands, which add up to it: 1 and 999'999'998
  // make 999'999'999.
  for (const Case& c : std::vector<Case>{
           {"the example", exampleCensus()},
           {"one user", {1, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}},
           {"no user", {}},
           {"the bulletin's most", {999'999'999, {1, 0, 0, 0, 0, 0, 0, 0, 0, 999'999'998}}},
       }) {
    SCOPED_TRACE(c.what);
    const census::Settings settings = census::parseSettings("Example BBS\n");
    const std::string page = bulletin::webPage(bulletin::composeBulletins(settings, c.census), settings, c.census,
                                               platform::FixedClock::timeIn(1995));
    const std::vector<Bar> bars = barsOf(page);
    ASSERT_EQ(bars.size(), census::kAgeGroupCount);
    const auto& users = c.census.bandCount;
    const double largest = *std::max_element(users.begin(), users.end());
    const bulletin::BandPercents percents = bulletin::bandPercents(c.census);
    for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
      SCOPED_TRACE(bars[band].label);
      EXPECT_EQ(bars[band].label, census::kAgeBands[band].label);
      EXPECT_EQ(bars[band].figures, std::to_string(users[band]) + (users[band] == 1 ? " user, " : " users, ") +
                                        std::to_string(percents.band[band]) + "%");
      // The tolerance leaves room for a rounded width: one user beside 999'999'998 is about
      // 0.0000001 percent. An empty census has a largest band of 0 and must not be divided by it.
      EXPECT_NEAR(bars[band].width, largest > 0 ? 100.0 * users[band] / largest : 0.0, 0.0001);
      // The tolerance above would let a sliver pass, so an empty band's width is also compared
      // exactly.
      if (users[band] == 0) {
        EXPECT_EQ(bars[band].width, 0.0);
      }
    }
    EXPECT_NE(page.find("<svg class=\"chart\" role=\"img\""), std::string::npos);
    EXPECT_NE(page.find("<title>Users of Example BBS by age band</title>"), std::string::npos);
  }
  const Example example;
  EXPECT_NE(example.page.find("<desc>134 users by age: 10 and Under, 3 users, 2%; 11 to 15, 12 users, 9%; "
                              "16 to 20, 40 users, 30%; "),
            std::string::npos)
      << "the figures in words for screen readers";
}

// A census with undated records or bytes left over says so under the chart,
// in the dry run's words; one without says nothing of either.
TEST(WebPage, TellsOfUndatedRecordsAndLeftoverBytesInTheDryRunsWords) {
  struct Case {
    std::int32_t undated;
    std::uint32_t trailing;
    const char* note;  // empty for none
  };
  // 392 is the most that can be left over, as one byte more would make another whole record.
  for (const Case& c : std::vector<Case>{
           {0, 0, ""},
           {3, 0, "<p class=\"note\">Undated records: 3 (no two-digit birth year; counted all the same).</p>\n"},
           {0, 1, "<p class=\"note\">Bytes left over: 1 (after the last whole 393-byte record).</p>\n"},
           {1, 392,
            "<p class=\"note\">Undated records: 1 (no two-digit birth year; counted all the same). "
            "Bytes left over: 392 (after the last whole 393-byte record).</p>\n"},
       }) {
    SCOPED_TRACE(c.note);
    Example example;
    example.census.undatedRecords = c.undated;
    example.census.trailingBytes = c.trailing;
    // The example's own page was built before the two fields were set, so the page is made anew
    // from the changed census, with the bulletins kept as they were.
    const std::string page = bulletin::webPage(example.bulletins, example.settings, example.census,
                                               platform::FixedClock::timeIn(1995));
    // The 7 is the length of the closing svg tag with its line break.
    const std::string afterChart = page.substr(page.find("</svg>\n") + 7);
    // Everything between chart and figures is compared, so with no note the figures must follow
    // the chart at once.
    EXPECT_EQ(afterChart.substr(0, afterChart.find("<div class=\"figures\">")), c.note);
  }
}

// An HTML5 checker's word on the markup: no error and no warning, for the
// example and for a board whose name holds every character HTML cares about.
TEST(WebPage, AMarkupCheckerFindsNothingToSay) {
  if (!testing::haveTool("tidy")) {
    GTEST_SKIP() << "tidy is missing (tools/install-deps installs it): the markup is not checked";
  }
  // The second name also holds box-drawing characters from code page 437, single quotes and a
  // closing tag.
  for (const char* name : {"Example BBS", "<b>&\"Caf\x82\" \xda\xc4\xbf 'x'</b>", ""}) {
    SCOPED_TRACE(name);
    const Example example(std::string(name) + "\n");
    const testing::TempDirectory directory;
    testing::writeFile(directory / "page.html", example.page);
    // The options silence tidy's chatter and leave out the tidied markup. Its exit status is 1 for
    // warnings and 2 for errors, so 0 means it found neither.
    const testing::ProgramRun tidy = testing::runCommand({"tidy", "-q", "-e", directory / "page.html"}, directory.path());
    EXPECT_EQ(tidy.exitStatus, 0) << tidy.errors;
    EXPECT_EQ(tidy.errors, "");
  }
}

}  // namespace
}  // namespace glimvor
