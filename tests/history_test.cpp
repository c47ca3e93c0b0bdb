// --history: the census kept over time, in both worlds where a file is
// involved; what of a history counts, within its bounds; and the trend the
// web page draws from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bulletin/trend.h"
#include "bulletin/web_page.h"
#include "run/census_json.h"
#include "run/history.h"
#include "run/history_lines.h"
#include "support/census_schema.h"
#include "support/disk_files.h"
#include "support/file_world.h"
#include "support/memory_run.h"
#include "support/program_run.h"

namespace glimvor {
namespace {

using testing::FileWorld;
using testing::MemoryRun;

const std::string kHistory = "AGES.JSONL";
const std::string kAsc = "GLIMVORS.ASC";

// The instant the twin's clock stands at: 04:15 on 2 January 1995, UTC+01:00.
const std::int64_t kRunAt = platform::unixSeconds(platform::FixedClock(1995).at);

// A census line as a run writes it, of `records` records, counted at `countedAt`.
std::string censusLine(std::int64_t records, const std::string& countedAt) {
  return "{\"format\":1,\"counted_at\":\"" + countedAt + "\",\"records\":" + std::to_string(records) + "}";
}

std::vector<std::string> linesOf(const std::optional<std::string>& text) {
  return text ? testing::splitLines(*text) : std::vector<std::string>{};
}

TEST(HistoryLines, OnlyThisProgramsDatedCensusWithinBoundsCounts) {
  struct Case {
    std::string line;
    std::optional<std::int64_t> records;  // none: not used
  };
  const std::vector<Case> cases = {
      {censusLine(137, "1994-12-31T23:00:00+01:00"), 137},
      {censusLine(0, "1980-01-01T00:00:00Z"), 0},
      {censusLine(10'000'000, "1995-01-02T04:15:00+01:00"), 10'000'000},  // the run's own instant
      {censusLine(5, "1995-01-02T03:15:00.25z"), 5},                      // the same instant in UTC
      {censusLine(5, "1995-01-02T03:15:01Z"), std::nullopt},              // a second after the run
      {censusLine(5, "1979-12-31T23:59:59Z"), std::nullopt},
      {censusLine(5, "1980-01-01T00:59:59+01:00"), std::nullopt},  // 1979 in UTC
      {censusLine(999'999'999, "1994-01-01T00:00:00Z"), std::nullopt},
      {censusLine(-1, "1994-01-01T00:00:00Z"), std::nullopt},
      {censusLine(5, "9999-12-31T23:59:59Z"), std::nullopt},
      {censusLine(5, "1994-02-29T00:00:00Z"), std::nullopt},
      {censusLine(5, "1994-01-01 00:00:00Z"), std::nullopt},
      {censusLine(5, "1994-01-01T00:00:00"), std::nullopt},
      {censusLine(5, "1994-01-01T24:00:00Z"), std::nullopt},
      {censusLine(5, "1994-01-01T00:00:00+24:00"), std::nullopt},
      {"{\"format\":1,\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":5.0}", std::nullopt},
      {"{\"format\":1,\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":\"5\"}", std::nullopt},
      {"{\"format\":1,\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":1e30}", std::nullopt},
      {"{\"format\":1,\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":18446744073709551615}", std::nullopt},
      {"{\"format\":2,\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":5}", std::nullopt},
      {"{\"counted_at\":\"1994-01-01T00:00:00Z\",\"records\":5}", std::nullopt},
      {"{\"format\":1,\"year\":1994,\"records\":5}", std::nullopt},  // a line of the shell's >> of old
      // Read as JSON reads: escapes, a byte order mark, the last of two names,
      // only the top level's fields, and every other byte of it checked.
      {R"({"format":1,"counted_at":"1994\u002d01-01T00:00:00\u005a","records":5})", 5},
      {"\xEF\xBB\xBF" + censusLine(6, "1994-01-01T00:00:00Z"), 6},
      {R"({"records":1,"format":1,"counted_at":"1994-01-01T00:00:00Z","records":7})", 7},
      {R"({"records":7,"format":1,"counted_at":"1994-01-01T00:00:00Z","records":7.5})", std::nullopt},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","x":{"records":5}})", std::nullopt},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":-0})", 0},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":05})", std::nullopt},
      {R"( { "format" : 1 , "counted_at" : "1994-01-01T00:00:00Z" , "records" : 5 } )", 5},
      {censusLine(5, "1994-01-01T00:00:00Z") + " x", std::nullopt},
      {censusLine(5, "1994-01-01T00:00:00Z") + std::string(1, '\0'), std::nullopt},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":5,"bbs_name":"Caf)" "\xC3\xA9" R"("})", 5},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":5,"bbs_name":"Caf)" "\xE9" R"("})", std::nullopt},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":5,"bbs_name":"\ud800"})", std::nullopt},
      {R"({"format":1,"counted_at":"1994-01-01T00:00:00Z","records":5,"bbs_name":"a)" "\t" R"(b"})", std::nullopt},
      {"[1,2,3]", std::nullopt},
      {"{\"format\":1,", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<bulletin::TrendPoint> point = run::censusOfLine(c.line, kRunAt);
    ASSERT_EQ(point.has_value(), c.records.has_value());
    if (point) {
      EXPECT_EQ(point->records, *c.records);
    }
  }
}

TEST(HistoryLines, ReadsOnlyTheLastSixteenMegabytesAndDropsLongLines) {
  const std::string good = censusLine(7, "1994-06-01T12:00:00+02:00");
  const std::string newest = censusLine(9, "1994-12-01T12:00:00Z");
  // 50 MB of lines of 100 bytes (the first 34 MB and a bit dropped), a 1 MB
  // line and a line of 4097 bytes inside the last 16 MB, and a last line
  // without a line feed.
  const std::string filler = std::string(99, 'x') + "\n";
  std::string bytes;
  bytes.reserve(50u << 20);
  while (bytes.size() < (50u << 20)) bytes += filler;
  bytes += std::string(1u << 20, 'y') + "\n" + std::string(4097, 'z') + "\n" + std::string(4096, 'w') + "\n";
  bytes += good + "\n" + newest;
  const std::size_t skipped = bytes.size() - run::kHistoryReadLimit;
  platform::MemoryFileSystem files;
  files.addFile(kHistory, bytes);
  platform::OpenedInput opened = files.openForReading(kHistory, {});
  ASSERT_FALSE(opened.problem);
  run::HistoryLines lines;
  ASSERT_FALSE(run::readHistory(*opened.file, kRunAt, lines));
  // The lines wholly before the bound, and the one it cuts.
  EXPECT_EQ(lines.olderDropped, skipped / filler.size() + (skipped % filler.size() != 0 ? 1 : 0));
  EXPECT_EQ(lines.longDropped, 2u);
  EXPECT_LE(lines.kept.size(), run::kHistoryReadLimit + 1);
  std::string last = "\n";
  last.append(4096, 'w').append("\n").append(good).append("\n").append(newest).append("\n");
  EXPECT_TRUE(lines.kept.ends_with(last));
  EXPECT_EQ(lines.linesKept, lines.unused + 2);
  ASSERT_EQ(lines.usable.size(), 2u);
  EXPECT_EQ(lines.usable[0].records, 7);
  EXPECT_EQ(lines.usable[1].records, 9);
  EXPECT_EQ(lines.kept.find('y'), std::string::npos);
  EXPECT_EQ(lines.kept.find('z'), std::string::npos);
}

// The polyline's points, as "x,y" each.
std::vector<std::string> pointsOf(const std::string& svg) {
  const std::string start = "<polyline points=\"";
  const std::size_t at = svg.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  std::vector<std::string> points;
  std::string text = svg.substr(from, svg.find('"', from) - from);
  for (std::size_t i = 0; i <= text.size();) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    points.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return points;
}

TEST(Trend, ThePointsLieInTheOrderOfTheirInstants) {
  // Counted an hour apart across a change of offset: by their text the
  // second sorts first.
  const auto at = [](const char* text) { return *platform::parseRfc3339(text); };
  const std::vector<bulletin::TrendPoint> points = {
      {at("1994-10-30T02:30:00+01:00"), 40},  // the last, 01:30 UTC
      {at("1994-10-30T02:00:00+02:00"), 10},  // the first, 00:00 UTC
      {at("1994-10-30T01:00:00+00:00"), 25},  // between, 01:00 UTC
  };
  const std::string svg = bulletin::trendFigure(points);
  const std::vector<std::string> drawn = pointsOf(svg);
  ASSERT_EQ(drawn.size(), 3u) << svg;
  // Left to right, the lowest at the bottom and the highest at the top.
  EXPECT_EQ(drawn.front(), "56.0,160.0");
  EXPECT_EQ(drawn[1], "221.3,88.0");
  EXPECT_EQ(drawn.back(), "304.0,16.0");
  for (const std::string label : {">40</text>", ">10</text>", ">1994-10-30</text>"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_NE(svg.find("<desc id=\"trend-desc\">3 censuses from 1994-10-30 to 1994-10-30: lowest 10 users, highest "
                     "40 users, last 40 users.</desc>"),
            std::string::npos)
      << svg;
}

TEST(Trend, ALongHistoryDrawsTheSameLineInFewPoints) {
  // A census an hour for two years, rising and falling by the day.
  std::vector<bulletin::TrendPoint> points;
  platform::LocalTime at = *platform::parseRfc3339("1990-01-01T00:00:00Z");
  for (int hour = 0; hour < 2 * 365 * 24; ++hour) {
    at.day = 1 + hour / 24 % 28;
    at.month = 1 + hour / (24 * 28) % 12;
    at.year = 1990 + hour / (24 * 28 * 12);
    at.hour = hour % 24;
    points.push_back({at, 100 + hour % 24 + (hour == 5000 ? 1000 : 0)});
  }
  const std::string svg = bulletin::trendFigure(points);
  const std::vector<std::string> drawn = pointsOf(svg);
  EXPECT_LE(drawn.size(), 4u * (bulletin::kTrendWidth - 56 - 16 + 1));
  EXPECT_EQ(drawn.front().substr(0, drawn.front().find(',')), "56.0");
  EXPECT_EQ(drawn.back().substr(0, drawn.back().find(',')), "304.0");
  EXPECT_NE(std::find_if(drawn.begin(), drawn.end(), [](const std::string& p) { return p.ends_with(",16.0"); }),
            drawn.end())
      << "the one highest census is still drawn";
  EXPECT_NE(svg.find(">1108</text>"), std::string::npos);
}

TEST(Trend, NoneOneAndTwoPoints) {
  const platform::LocalTime day = *platform::parseRfc3339("1994-05-01T00:00:00Z");
  const platform::LocalTime later = *platform::parseRfc3339("1994-06-01T00:00:00Z");
  struct Case {
    const char* what;
    std::vector<bulletin::TrendPoint> points;
    std::size_t drawn;
  };
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"one", {{day, 3}}, 0},
      {"two", {{day, 3}, {later, 3}}, 2},
      {"two at one instant", {{day, 3}, {day, 5}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string figure = bulletin::trendFigure(c.points);
    EXPECT_EQ(pointsOf(figure).size(), c.drawn) << figure;
    if (c.drawn == 0) {
      EXPECT_EQ(figure.rfind("<p ", 0), 0u) << "a sentence in its place";
      continue;
    }
    // The page's rules: a title and a description, nothing loaded or run,
    // and never wider than a narrow screen leaves it.
    EXPECT_NE(figure.find("<title id=\"trend-title\">"), std::string::npos);
    EXPECT_NE(figure.find("<desc id=\"trend-desc\">"), std::string::npos);
    EXPECT_NE(figure.find("max-width:100%"), std::string::npos);
    EXPECT_EQ(figure.find("NaN"), std::string::npos);
    for (const std::string banned : {"<script", "href", "url(", "http", "on"}) {
      if (banned == "on") {
        EXPECT_EQ(figure.find(" on"), std::string::npos) << "no event handler";
      } else {
        EXPECT_EQ(figure.find(banned), std::string::npos) << banned;
      }
    }
  }
}

// The parameter names the world: "Memory" or "Disk".
class HistoryFile : public testing::BothWorldsTest {
 protected:
  // A fresh world of this test's kind with the small BBS and the history
  // `bytes`, then what `lay` lays.
  std::unique_ptr<FileWorld> withHistory(const std::string& bytes, const std::function<void(FileWorld&)>& lay) const {
    std::unique_ptr<FileWorld> world = freshWorld();
    testing::layBbs(*world);
    world->addFile(kHistory, bytes);
    lay(*world);
    return world;
  }
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, HistoryFile, testing::kBothWorlds, testing::worldName);

run::RunOptions keeping(const std::string& history, bool verbose = false, bool page = false) {
  run::RunOptions options;
  options.history = history;
  options.verbose = verbose;
  options.page = page;
  return options;
}

TEST_P(HistoryFile, TwoRunsKeepTwoCensusesThatMeetTheSchema) {
  const auto world = freshWorld();
  testing::layBbs(*world);
  MemoryRun first;
  first.in(world->files(), keeping(kHistory));
  ASSERT_EQ(first.status, 0) << testing::splitLines(first.console.printed).size();
  MemoryRun second;
  // Found as the bulletins are: without regard to case.
  second.in(world->files(), keeping("ages.jsonl", false, true));
  ASSERT_EQ(second.status, 0);
  const std::string census =
      run::censusJson(census::parseSettings(testing::kExampleSettingsFile), testing::kThreeUsersIn1995,
                      first.clock.at);
  const std::vector<std::string> lines = linesOf(world->contents(kHistory));
  EXPECT_EQ(lines, std::vector<std::string>(2, census.substr(0, census.size() - 1)));
  EXPECT_EQ(world->contents("ages.jsonl"), std::nullopt) << "no second file";
  EXPECT_EQ(pointsOf(*world->contents("GLIMVORS.HTM")).size(), 2u) << "the first run's census and the second's";
  if (testing::whySchemaUnchecked().empty()) {
    EXPECT_EQ(testing::validateCensus(lines), std::vector<std::string>(2, "ok"));
  }
}

TEST_P(HistoryFile, WhatBecomesOfTheHistory) {
  const std::string old = censusLine(2, "1994-01-01T00:00:00Z") + "\nnot a census\n";
  struct Case {
    const char* what;
    std::string name;
    std::function<void(FileWorld&)> lay;  // after the BBS, with `old` as the history
    int status;
    std::string error;   // the start of the one error line; none when empty
    std::string done;    // -v's line for the history; none when the run fails to count
    bool added;          // the history holds its old lines and this run's
    bool bulletins = true;
  };
  const std::vector<Case> cases = {
      {"missing", kHistory, [](FileWorld& w) { w.remove(kHistory); }, 0, "", kHistory + ": created", true},
      {"there", kHistory, [](FileWorld&) {}, 0, "", kHistory + ": replaced", true},
      {"read-only", kHistory, [](FileWorld& w) { w.setMode(kHistory, 0444); }, 0, "",
       kHistory + ": left alone (read-only)", false},
      {"in a directory that is not there", "gone/" + kHistory, [](FileWorld&) {}, 1,
       "glimvor: cannot write gone/" + kHistory + ": the directory gone is not there", "", false},
      {"a directory under its name", "logs", [](FileWorld& w) { w.addDirectory("logs"); }, 1,
       "glimvor: cannot write logs: not a regular file", "", false},
      {"locked by another run for good", kHistory, [](FileWorld& w) { w.holdExclusiveLock(kHistory, true); }, 1,
       "glimvor: cannot write " + kHistory + ": another run or program has held its lock for 10 s", "", false},
      {"a run whose user file is missing", kHistory, [](FileWorld& w) { w.remove("data/USERFILE.DAT"); }, 1,
       "glimvor: cannot read DATA\\userfile.dat", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<FileWorld> world = withHistory(old, c.lay);
    MemoryRun run;
    run.in(world->files(), keeping(c.name, true));
    EXPECT_EQ(run.status, c.status);
    if (c.error.empty()) {
      EXPECT_EQ(run.console.errors, std::vector<std::string>{});
    } else {
      ASSERT_EQ(run.console.errors.size(), 1u);
      EXPECT_EQ(run.console.errors[0].rfind(c.error, 0), 0u) << run.console.errors[0];
    }
    const std::vector<std::string> printed = run.printedLines();
    if (!c.done.empty()) {
      EXPECT_EQ(printed.back(), c.done);
    }
    EXPECT_EQ(world->contents(kAsc), c.bulletins ? std::optional(testing::expectedBulletins().plain()) : std::nullopt)
        << "the bulletins are kept whatever becomes of the history";
    const std::vector<std::string> lines = linesOf(world->contents(kHistory));
    const std::size_t before = c.what == std::string("missing") ? 0 : 2;
    if (c.added) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_TRUE(run::censusOfLine(lines.back(), kRunAt).has_value());
    } else if (world->contents(kHistory)) {
      EXPECT_EQ(world->contents(kHistory), old) << "left as it was";
    }
    world->holdExclusiveLock(kHistory, false);
  }
}

// -n tells what a run would do with the history and who else could have
// written what it holds, and writes nothing.
TEST_P(HistoryFile, TheDryRunTellsItsFateAndWhoElseMayWriteIt) {
  const std::string old = censusLine(2, "1994-01-01T00:00:00Z") + "\nnot a census\n" + std::string(5000, 'x') + "\n";
  struct Case {
    const char* what;
    std::function<void(FileWorld&)> lay;
    std::vector<std::string> told;  // the report's last lines, with {top}
  };
  const std::vector<Case> cases = {
      {"kept by the run alone", [](FileWorld&) {},
       {kHistory + ": replace {top}" + kHistory + ", adding this run's census",
        "History lines:   2 kept, 1 of them censuses the trend uses, 1 not",
        "Lines dropped:   0 older than the last 16 MB, 1 longer than 4096 bytes",
        "Also written by: no one but root and the account the run acts as"}},
      {"writable by others", [](FileWorld& w) { w.setMode(kHistory, 0646); },
       {kHistory + ": replace {top}" + kHistory + ", adding this run's census",
        "History lines:   2 kept, 1 of them censuses the trend uses, 1 not",
        "Lines dropped:   0 older than the last 16 MB, 1 longer than 4096 bytes",
        "Also written by: every account can write " + kHistory + " (anyone may write it)"}},
      {"read-only", [](FileWorld& w) { w.setMode(kHistory, 0444); },
       {kHistory + ": leave alone {top}" + kHistory + " (read-only); this run's census is not added",
        "History lines:   2 kept, 1 of them censuses the trend uses, 1 not",
        "Lines dropped:   0 older than the last 16 MB, 1 longer than 4096 bytes",
        "Also written by: no one but root and the account the run acts as"}},
      {"missing", [](FileWorld& w) { w.remove(kHistory); },
       {kHistory + ": create {top}" + kHistory + ", adding this run's census",
        "History lines:   0 kept, 0 of them censuses the trend uses, 0 not",
        "Lines dropped:   0 older than the last 16 MB, 0 longer than 4096 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<FileWorld> world = withHistory(old, c.lay);
    const std::set<std::string> before = world->namesIn("");
    MemoryRun run;
    run::RunOptions options = keeping(kHistory);
    options.dryRun = true;
    run.in(world->files(), options);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> printed = run.printedLines();
    ASSERT_GE(printed.size(), c.told.size());
    std::vector<std::string> told;
    const std::string top = testing::topPath(*world);
    for (const std::string& line : c.told) {
      told.push_back(testing::fill(line, {{"{top}", top.empty() ? "" : top + "/"}}));
    }
    EXPECT_EQ(std::vector<std::string>(printed.end() - static_cast<std::ptrdiff_t>(told.size()), printed.end()), told);
    EXPECT_EQ(world->namesIn(""), before) << "nothing written";
    if (before.count(kHistory) != 0) {
      EXPECT_EQ(world->contents(kHistory), old);
    }
  }
}

// A disk that fills while the new history is written: the old one stays
// whole under the name and no temporary is left. On the disk the kernel fails
// the write itself.
TEST_P(HistoryFile, AFullDiskLeavesTheHistoryAsItWas) {
  const auto world = freshWorld();
  testing::layBbs(*world);
  const std::string old = censusLine(2, "1994-01-01T00:00:00Z") + "\n";
  world->addFile(kHistory, old);
  std::vector<std::string> errors;
  int status = -1;
  if (platform::MemoryFileSystem* twin = world->twin()) {
    // The bulletins' two writes go first.
    twin->failOperation("write ", std::make_error_code(std::errc::no_space_on_device), 2);
    MemoryRun run;
    run.in(world->files(), keeping(kHistory));
    status = run.status;
    errors = run.console.errors;
  } else {
    if (!testing::haveTool("strace")) GTEST_SKIP() << "strace is missing";
    // Which write puts the old lines into the new history, counted on a run
    // beside it (a sanitized build writes for itself too).
    const auto beside = testing::makeDiskWorld();
    testing::layBbs(*beside);
    beside->addFile(kHistory, old);
    const std::string traced = *beside->top() / "trace";
    const testing::ProgramRun counted = testing::runCommand(
        testing::straceCommand({"-o", traced, "-s", "256", "-e", "trace=write", GLIMVOR_BINARY, "--history", kHistory}),
        *beside->top());
    ASSERT_EQ(counted.exitStatus, 0) << counted.errors;
    int writes = 0;
    int oldLines = 0;
    for (const std::string& line : testing::splitLines(testing::readFile(traced))) {
      if (line.rfind("write(", 0) != 0) continue;
      ++writes;
      const bool oldOnes = line.find(R"({\"format\":1,\"counted_at\":\"1994-01-01)") != std::string::npos;
      if (oldLines == 0 && oldOnes) oldLines = writes;
    }
    ASSERT_GT(oldLines, 0);
    const testing::ProgramRun run = testing::runCommand(
        testing::straceCommand({"-o", "/dev/null", "-e", "trace=write", "-e",
                                "inject=write:error=ENOSPC:when=" + std::to_string(oldLines), GLIMVOR_BINARY,
                                "--history", kHistory}),
        *world->top());
    status = run.exitStatus;
    errors = testing::splitLines(run.errors);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"glimvor: cannot write " + kHistory + ": No space left on device"});
  EXPECT_EQ(world->contents(kHistory), old);
  EXPECT_TRUE(world->contents(kAsc).has_value()) << "the bulletins stay as written";
  EXPECT_EQ(world->namesIn(""), (std::set<std::string>{"GLIMVOR.CFG", "data", "GLIMVORS.ANS", kAsc, kHistory}));
}

}  // namespace
}  // namespace glimvor
