// --json: the census as one JSON object on standard output, checked by value,
// against its schema in doc/, and in whole runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "platform/posix/system_clock.h"
#include "run/census_json.h"
#include "support/census_schema.h"
#include "support/disk_files.h"
#include "support/memory_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {


// Figures are passed in by hand and nothing here checks them against each other. In the calls
// below the bands add up to `users`, and `undated` counts records already among them, not extra
// ones: 1 + 3 + 4 = 8 users, of whom 2 are undated.
census::AgeCensus censusOf(std::int32_t users, std::array<std::int32_t, census::kAgeGroupCount> bands,
                           std::int32_t undated = 0, std::uint32_t trailing = 0) {
  return {users, bands, undated, trailing};
}

// 04:15 on 2 January 1995, an hour ahead of UTC.
const platform::LocalTime kIn1995{1995, 1, 2, 4, 15, 0, 60};

// Percentages round half up: 1 of 8 is 12.5 and gives 13, 3 of 8 is 37.5 and gives 38.
// `percent_total` adds the rounded figures, so it may miss 100. The open end of the first and the
// last band is null, not a made-up age.
TEST(CensusJson, GivesEveryFigureAsTheBulletinPrintsIt) {
  const census::Settings settings = census::parseSettings("Example BBS\nThe Sysop\n");
  // The whole text is compared, so the order of the fields, the absence of spaces and the one
  // newline at the end are all held. A field added to the object has to be added here too.
  EXPECT_EQ(run::censusJson(settings, censusOf(8, {1, 3, 4, 0, 0, 0, 0, 0, 0, 0}, 2, 17), kIn1995),
            "{\"format\":1,\"bbs_name\":\"Example BBS\",\"sysop_name\":\"The Sysop\",\"year\":1995,"
            "\"counted_at\":\"1995-01-02T04:15:00+01:00\",\"records\":8,"
            "\"undated_records\":2,\"trailing_bytes\":17,\"bands\":["
            "{\"label\":\"10 and Under\",\"min_age\":null,\"max_age\":10,\"users\":1,\"percent\":13},"
            "{\"label\":\"11 to 15\",\"min_age\":11,\"max_age\":15,\"users\":3,\"percent\":38},"
            "{\"label\":\"16 to 20\",\"min_age\":16,\"max_age\":20,\"users\":4,\"percent\":50},"
            "{\"label\":\"21 to 25\",\"min_age\":21,\"max_age\":25,\"users\":0,\"percent\":0},"
            "{\"label\":\"26 to 30\",\"min_age\":26,\"max_age\":30,\"users\":0,\"percent\":0},"
            "{\"label\":\"31 to 40\",\"min_age\":31,\"max_age\":40,\"users\":0,\"percent\":0},"
            "{\"label\":\"41 to 50\",\"min_age\":41,\"max_age\":50,\"users\":0,\"percent\":0},"
            "{\"label\":\"51 to 60\",\"min_age\":51,\"max_age\":60,\"users\":0,\"percent\":0},"
            "{\"label\":\"61 to 70\",\"min_age\":61,\"max_age\":70,\"users\":0,\"percent\":0},"
            "{\"label\":\"71 and Up\",\"min_age\":71,\"max_age\":null,\"users\":0,\"percent\":0}],"
            "\"percent_total\":101}\n")
      << "1, 3 and 4 of 8 give 13, 38 and 50: a total of 101";
}

// Byte 0x82 is e acute in code page 437 and becomes the two bytes C3 A9; the three line-drawing
// bytes become three bytes each. Quotes and backslashes are escaped after that, and the control
// byte 0x01 does not come out, raw or escaped. A missing line gives an empty string, not null or
// an absent field.
TEST(CensusJson, NamesAreUtf8FromCodePage437AndEscaped) {
  struct Case {
    std::string settings;  // code page 437
    std::string bbsName;   // as the JSON writes it
    std::string sysopName;
  };
  for (const Case& c : std::vector<Case>{
           {"Caf\x82 \"Modem\"\nS\\Op\n", "\"Caf\xc3\xa9 \\\"Modem\\\"\"", "\"S\\\\Op\""},
           {"\xda\xc4\xbf \x01\n\n", "\"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \"", "\"\""},
           {"", "\"\"", "\"\""},
       }) {
    SCOPED_TRACE(c.bbsName);
    const std::string json = run::censusJson(census::parseSettings(c.settings), {}, kIn1995);
    // The key before the name and the comma after it make this a match of the whole value; a name
    // with something left over at its end would not be found.
    EXPECT_NE(json.find("\"bbs_name\":" + c.bbsName + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"sysop_name\":" + c.sysopName + ","), std::string::npos) << json;
  }
}

using testing::whySchemaUnchecked;
// Gives one verdict for each object, in the same order: "ok" where it meets the schema, another
// text where it does not.
std::vector<std::string> validate(const std::vector<std::string>& objects) { return testing::validateCensus(objects); }

// Works from both sides: what the program writes must pass, and objects spoilt in one place must
// not, or a schema that accepts anything would go unnoticed.
TEST(CensusJson, EveryOutputMeetsTheSchemaAndTheSchemaHoldsItToItsFields) {
  // An empty reason means that the schema can be checked here; otherwise the reason becomes the
  // skip message.
  if (const std::string why = whySchemaUnchecked(); !why.empty()) GTEST_SKIP() << why << ": the schema is not checked";
  const census::Settings named = census::parseSettings("Caf\x82 \"Modem\" \xda\xc4\xbf\nThe Sysop\n");
  // The changes below search for texts that these figures produce. 40 of 134 is 29.85, hence
  // "percent":30, and the rounded figures 2, 9, 30, 19, 13, 16, 7, 3, 1 and 0 add up to exactly
  // 100. Other figures here would need other search texts below.
  const std::string example = run::censusJson(named, censusOf(134, {3, 12, 40, 25, 18, 22, 9, 4, 1, 0}), kIn1995);
  // Second 60 is a leap second, which the schema has to allow. The offset is in minutes, so -(9 *
  // 60 + 30) = -570 stands for -09:30: negative and not a whole hour.
  const platform::LocalTime west{2026, 12, 31, 23, 59, 60, -(9 * 60 + 30)};
  // Objects made from the example by one change.
  const auto changed = [&example](std::string_view from, std::string_view to) {
    // Works on a copy and changes the first match only. If `from` is not in the example, find
    // gives npos and replace throws std::out_of_range, so an outdated search text fails the test
    // instead of passing the example off as changed.
    std::string text = example;
    return text.replace(text.find(from), from.size(), to);
  };
  // Covers the edges as well: a census with nothing in it, 392 trailing bytes where 393 is refused
  // below, and nine-digit counts.
  const std::vector<std::string> good = {
      example,
      run::censusJson({}, {}, kIn1995),
      run::censusJson(named, censusOf(3, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 3, 392), west),
      run::censusJson(named, censusOf(999'999'999, {0, 0, 0, 0, 0, 0, 0, 0, 0, 999'999'999}), kIn1995),
      // Written before the census was dated.
      changed("\"counted_at\":\"1995-01-02T04:15:00+01:00\",", ""),
      // A later writer's fields, which a reader of format 1 passes over.
      changed("\"percent_total\":100", "\"percent_total\":100,\"extra\":{\"a\":[1]}"),
      changed("\"percent\":30}", "\"percent\":30,\"median_age\":22}"),
  };
  // Comparing whole vectors also catches a verdict that is missing or one too many.
  EXPECT_EQ(validate(good), std::vector<std::string>(good.size(), "ok"));

  // Each entry spoils one thing: a value, a label's letter case, the number of bands, a type or
  // the form of the time. A second fault in an entry would hide whether the schema catches the
  // first.
  const std::vector<std::string> bad = {
      changed("\"format\":1", "\"format\":2"),
      changed("\"year\":1995,", ""),
      changed("\"records\":134", "\"records\":-1"),
      changed("\"trailing_bytes\":0", "\"trailing_bytes\":393"),
      changed("{\"label\":\"71 and Up\"", "{\"label\":\"71 and up\""),
      changed(",{\"label\":\"71 and Up\",\"min_age\":71,\"max_age\":null,\"users\":0,\"percent\":0}", ""),
      changed("\"percent\":30", "\"percent\":\"30\""),
      changed("\"1995-01-02T04:15:00+01:00\"", "\"1995-01-02 04:15\""),
      changed("\"1995-01-02T04:15:00+01:00\"", "\"2 January 1995\""),
      changed("\"1995-01-02T04:15:00+01:00\"", "788332500"),
  };
  const std::vector<std::string> verdicts = validate(bad);
  // Has to stop the test here, since the loop reads `verdicts` by the indexes of `bad`.
  ASSERT_EQ(verdicts.size(), bad.size());
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_NE(verdicts[i], "ok") << bad[i];
}

// Made by censusJson itself, once, on first use. Tests that compare with it therefore check where
// the JSON goes and when; its form is held by the literal text in the first test. It fits runs on
// the example BBS with the clock in 1995.
const std::string& expectedJson() {
  static const std::string json = run::censusJson(census::parseSettings(testing::kExampleSettingsFile),
                                                  testing::kThreeUsersIn1995, platform::FixedClock::timeIn(1995));
  return json;
}

// `printed` holds the text for standard output and `output` what is drawn on the screen. With
// --json the second stays empty even on a terminal, while the bulletins are written. The HTML one
// is absent because --html was not given.
TEST(CensusJson, TakesTheScreensPlaceAndTheBulletinsAreWrittenAsInAnyRun) {
  for (const bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "on a terminal" : "off one");
    testing::MemoryRun run(screen);
    testing::layBbs(run.files);
    run.commandLine({"--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console.printed, expectedJson());
    EXPECT_EQ(run.console.output, "") << "no title, no counter";
    EXPECT_TRUE(run.console.errors.empty());
    EXPECT_EQ(run.files.contents("GLIMVORS.ASC"), testing::expectedBulletins().plain());
    EXPECT_EQ(run.files.contents("GLIMVORS.HTM"), std::nullopt);
  }
}

// The census of threeUsers() reckoned in `year`.
census::AgeCensus threeUsersIn(int year) {
  platform::MemoryFileSystem files;
  files.addFile("userfile.dat", testing::threeUsers());
  const platform::OpenedInput opened = files.openForReading("userfile.dat", {});
  // The callback is told of the scan's progress, which is of no use here.
  return census::scanUserFile(*opened.file, year, [](std::int32_t) {}).census;
}

// The year the ages are reckoned in and the time the census is dated by are
// one reading of the clock, in a run and in a dry run alike, so that a run at
// the turn of a year never dates a census of one year in the other.
TEST(CensusJson, IsDatedByTheReadingTheAgesAreReckonedBy) {
  struct Case {
    platform::LocalTime at;
    const char* dated;  // the fields year and counted_at
  };
  for (const std::vector<std::string_view>& arguments : {std::vector<std::string_view>{"--json"}, {"-n", "--json"}}) {
    // The first two times lie on either side of New Year, where the local year differs from the
    // one in UTC: 00:00:05+01:00 is still 23:00:05 on 31 December there, and 23:59:59-03:30 is
    // already 03:29:59 on 1 January. The local year counts. A zero offset is written +00:00, not
    // Z.
    for (const Case& c : std::vector<Case>{
             {{2027, 1, 1, 0, 0, 5, 60}, "\"year\":2027,\"counted_at\":\"2027-01-01T00:00:05+01:00\","},
             {{2026, 12, 31, 23, 59, 59, -(3 * 60 + 30)}, "\"year\":2026,\"counted_at\":\"2026-12-31T23:59:59-03:30\","},
             {{1995, 7, 14, 12, 0, 0, 0}, "\"year\":1995,\"counted_at\":\"1995-07-14T12:00:00+00:00\","},
         }) {
      SCOPED_TRACE(arguments.size() == 1 ? "a run" : "a dry run");
      SCOPED_TRACE(c.dated);
      testing::MemoryRun run(false);
      run.clock.at = c.at;
      testing::layBbs(run.files);
      run.commandLine(arguments);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.clock.readings, 1) << "the run's one reading";
      EXPECT_NE(run.console.printed.find(c.dated), std::string::npos) << run.console.printed;
      // The search above checks the date as literal text; this checks the rest, with the bands
      // reckoned afresh for that year.
      EXPECT_EQ(run.console.printed, run::censusJson(census::parseSettings(testing::kExampleSettingsFile),
                                                     threeUsersIn(c.at.year), c.at));
    }
  }
}

// A bulletin that cannot be written does not hold back the JSON: it is printed and the status is
// 1. Without a user file there is no census, so nothing is printed.
TEST(CensusJson, FailuresGoToStandardErrorAndADryRunWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string_view> arguments;
    std::function<void(platform::MemoryFileSystem&)> lay;
    int status;
    bool printed;  // the JSON came out
    std::vector<std::string> errors;
    bool written;  // the plain bulletin is there afterwards
  };
  // A folder standing under the bulletin's name makes its replacement fail. It has no contents, so
  // `written` is false for it as well.
  const auto folderAsc = [](platform::MemoryFileSystem& files) { files.addFolder("GLIMVORS.ASC"); };
  for (const Case& c : std::vector<Case>{
           {"a dry run", {"--json", "-n"}, [](platform::MemoryFileSystem&) {}, 0, true, {}, false},
           {"a bulletin that fails", {"--json"}, folderAsc, 1, true,
            {"glimvor: cannot write GLIMVORS.ASC: not a regular file; remove what stands under the name, "
             "or name the bulletins otherwise with -b"}, false},
           {"a dry run where it would fail", {"-n", "--json", "--html"}, folderAsc, 1, true,
            {"glimvor: cannot write GLIMVORS.ASC: not a regular file; remove what stands under the name, "
             "or name the bulletins otherwise with -b"}, false},
           {"no user file", {"--json"},
            [](platform::MemoryFileSystem& files) { files.removeName("data/USERFILE.DAT"); }, 1, false,
            {"glimvor: cannot read DATA\\userfile.dat: No such file or directory"}, false},
       }) {
    SCOPED_TRACE(c.what);
    testing::MemoryRun run(false);
    testing::layBbs(run.files);
    c.lay(run.files);
    // Taken after `lay`, so that what a case puts there itself does not look written by the run.
    const std::vector<std::string> before = run.files.allNames();
    run.commandLine(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.printed, c.printed ? expectedJson() : "");
    EXPECT_EQ(run.console.errors, c.errors);
    EXPECT_EQ(run.files.contents("GLIMVORS.ASC").has_value(), c.written);
    // Only the successful dry run gets here. A real run whose plain bulletin fails may still have
    // written the other one, so its names are not compared.
    if (!c.written && c.status == 0) {
      EXPECT_EQ(run.files.allNames(), before);
    }
  }
}

TEST(CensusJson, TheProgramPrintsOneObjectAndNothingElse) {
  const testing::TempFolder folder;
  ASSERT_TRUE(testing::writeBbsFolder(folder.path(), testing::makeSampleBbs()));
  const testing::ProgramRun run = testing::runProgram(GLIMVOR_BINARY, folder.path(), {"--json", "--html"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  // Stops on empty output, for which size() - 1 below would wrap round to a huge number.
  ASSERT_TRUE(run.output.ends_with("}\n"));
  // The first newline is also the last character, so there is just one line.
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line";
  EXPECT_EQ(run.output.rfind("{\"format\":1,\"bbs_name\":\"Example BBS\",", 0), 0u);
  const std::string year = std::to_string(platform::SystemClock().currentYear());
  EXPECT_NE(run.output.find(",\"year\":" + year + ",\"counted_at\":\"" + year + "-"), std::string::npos)
      << "dated by the system's clock (unless the year turned just now)";
  EXPECT_NE(testing::readFile(folder / "GLIMVORS.HTM"), "");
  // Where the schema cannot be checked, the checks above still count and the test is not skipped.
  if (whySchemaUnchecked().empty()) {
    EXPECT_EQ(validate({run.output}), std::vector<std::string>{"ok"});
  }
}

}  // namespace
}  // namespace glimvor
