/*
 * Builds user records in memory and checks the age census made from them. Most tests send bytes
 * through scanBytes, which puts them in a memory file system, opens them as the user file and
 * scans them for a given year. The age table also checks the single steps, from a record's year
 * text to an age to a band, before comparing the whole census. Other tests call scanUserFile,
 * countUsers or openUserFile directly, because they need a failing file, a record limit or an
 * opening that is refused. No state is shared between tests beyond the band constants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <numeric>
#include <string>
#include <vector>

#include "census/user_file.h"
#include "support/failing_input_file.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/user_file_builder.h"

namespace glimvor::census {
namespace {

using testing::makeUserFile;
using testing::makeUserRecord;

// A band by the label the bulletin shows for it.
AgeGroup band(std::string_view label) {
  // The band's position in kAgeBands is its AgeGroup value, and the same number indexes bandCount.
  // The label has to match exactly: a search that finds nothing gives the position one past the
  // last band.
  const auto it = std::find_if(kAgeBands.begin(), kAgeBands.end(),
                               [label](const AgeBand& band) { return band.label == label; });
  return static_cast<AgeGroup>(it - kAgeBands.begin());
}
// Looking bands up by label keeps the age table independent of their order. Tests that use
// bandCount[0] do depend on it: they need "10 and Under" to come first.
const AgeGroup kUpTo10 = band("10 and Under"), k11To15 = band("11 to 15"), k16To20 = band("16 to 20"),
               k21To25 = band("21 to 25"), k26To30 = band("26 to 30"), k31To40 = band("31 to 40"),
               k41To50 = band("41 to 50"), k51To60 = band("51 to 60"), k61To70 = band("61 to 70"),
               k71Up = band("71 and Up");

// `bytes` must hold at least kRecordSize bytes, since that length is passed on whatever the
// string's own size is.
UserRecord asRecord(const std::string& bytes) {
  return UserRecord(reinterpret_cast<const unsigned char*>(bytes.data()), kRecordSize);
}

// Scans `bytes` as a complete user file with the default record limit. A read error or a hit limit
// fails the calling test here, so callers only check the census. When `calls` is given, it
// collects each number passed to the progress callback, in order.
AgeCensus scanBytes(const std::string& bytes, int year, std::vector<std::int32_t>* calls = nullptr) {
  platform::MemoryFileSystem files;
  files.addFile("userfile.dat", bytes);
  const platform::OpenedInput opened = openUserFile(files, "userfile.dat");
  const ScanResult scan = scanUserFile(*opened.file, year, [calls](std::int32_t n) {
    if (calls != nullptr) calls->push_back(n);
  });
  EXPECT_FALSE(scan.readError);
  EXPECT_FALSE(scan.tooManyRecords);
  return scan.census;
}

struct AgeCase {
  int year;
  std::string date;
  // The value -1 is taken by this meaning, so a stored length byte of 255 has to be written
  // another way: -1 - 256 is -257, whose low byte is 255.
  int storedLength;  // -1: the date's own length
  int age;
  AgeGroup group;
};

TEST(AgeCensus, AgesAndBandsFromRecords) {
  // The year text is the two characters after the first six, cut off by the stored length. In
  // 1995, "01-01-85" gives 85 and age 10; with length 7 only "8" is left, so 95 - 8 = 87; with
  // length 6 nothing is left, which reads as 0 and gives 95. In 2026, "26" would make 126 - 26 =
  // 100 and becomes 0, while "27" makes 99 and stays. " 5" is not two digits, so it stays at 121.
  const std::vector<AgeCase> cases = {
      // Every band edge in 1995, where age = 95 - year.
      {1995, "01-01-85", -1, 10, kUpTo10},      {1995, "01-01-84", -1, 11, k11To15},
      {1995, "01-01-80", -1, 15, k11To15},  {1995, "01-01-79", -1, 16, k16To20},
      {1995, "01-01-75", -1, 20, k16To20},  {1995, "01-01-74", -1, 21, k21To25},
      {1995, "12-25-70", -1, 25, k21To25},  {1995, "01-01-69", -1, 26, k26To30},
      {1995, "01-01-65", -1, 30, k26To30},  {1995, "01-01-64", -1, 31, k31To40},
      {1995, "01-01-55", -1, 40, k31To40},  {1995, "01-01-54", -1, 41, k41To50},
      {1995, "01-01-45", -1, 50, k41To50},  {1995, "01-01-44", -1, 51, k51To60},
      {1995, "01-01-35", -1, 60, k51To60},  {1995, "01-01-34", -1, 61, k61To70},
      {1995, "06-30-25", -1, 70, k61To70},  {1995, "06-30-24", -1, 71, k71Up},
      // Before 2000 two digits always mean 19YY, even for a user not born yet.
      {1995, "03-15-99", -1, -4, kUpTo10},      {1995, "01-01-95", -1, 0, kUpTo10},
      {1995, "01-01-96", -1, -1, kUpTo10},      {1995, "01-01-00", -1, 95, k71Up},
      // Year texts that are not two plain digits read as strtol reads them.
      {1995, "5/3/65", -1, 95, k71Up},      {1995, "01-01- 7", -1, 88, k71Up},
      {1995, "01-01-7x", -1, 88, k71Up},    {1995, "01-01-xx", -1, 95, k71Up},
      {1995, "1-01-85", -1, 90, k71Up},     {1995, "01-01--5", -1, 100, k71Up},
      {1995, "01-01-+5", -1, 90, k71Up},    {1995, "01-01-- ", -1, 95, k71Up},
      {1995, "01-01-\t9", -1, 86, k71Up},   {1995, "", -1, 95, k71Up},
      // The stored length decides which characters belong to the date.
      {1995, "01-01-85", 7, 87, k71Up},     {1995, "01-01-85", 6, 95, k71Up},
      {1995, "01-01-85", 0, 95, k71Up},     {1995, "01-01-85", -128, 95, k71Up},
      {1995, "01-01-85", -1 - 256, 95, k71Up},  // byte 255
      {1995, "01-01-85", 9, 10, kUpTo10},       {1995, "01-01-85", 127, 10, kUpTo10},
      // From 2000 on, two digits that would make a user 100 or older mean 20YY.
      {2025, "01-01-00", -1, 25, k21To25},  {2025, "01-01-99", -1, 26, k26To30},
      {2025, "01-01-25", -1, 0, kUpTo10},       {2025, "01-01-26", -1, 99, k71Up},
      {2026, "01-01-05", -1, 21, k21To25},  {2026, "01-01-27", -1, 99, k71Up},
      {2026, "01-01-26", -1, 0, kUpTo10},       {2026, "01-01-00", -1, 26, k26To30},
      {2026, "01-01-16", -1, 10, kUpTo10},      {2026, "01-01-15", -1, 11, k11To15},
      {2026, "01-01-56", -1, 70, k61To70},  {2026, "01-01-55", -1, 71, k71Up},
      // Anything else keeps its plain reading, so an unusable date still counts as 71 and up.
      {2026, "01-01- 5", -1, 121, k71Up},   {2026, "01-01--5", -1, 131, k71Up},
      {2026, "1-01-05", -1, 121, k71Up},    {2026, "01-01-xx", -1, 126, k71Up},
      {2026, "", -1, 126, k71Up},
  };
  std::uint32_t seed = 1;
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " \"" + c.date + "\" length " + std::to_string(c.storedLength));
    const int length = c.storedLength == -1 ? static_cast<int>(c.date.size()) : c.storedLength;
    const std::string record = makeUserRecord(c.date, length, seed++);
    const int age = ageFromYearText(yearText(asRecord(record)), c.year);
    EXPECT_EQ(age, c.age);
    EXPECT_EQ(classifyAge(age), c.group);
    // Comparing the whole census, not just one band, also fails the case if a second band or the
    // trailing bytes were counted.
    AgeCensus expected;
    expected.usersRead = 1;
    expected.bandCount[c.group] = 1;
    const std::string_view year = yearText(asRecord(record));
    // A record without two digits in the year still goes into a band and is counted as undated as
    // well: "7x" has age 88 in 1995 and adds one to both counts. The casts are needed because
    // isdigit is undefined for a negative char.
    const bool dated = year.size() == 2 && std::isdigit(static_cast<unsigned char>(year[0])) &&
                       std::isdigit(static_cast<unsigned char>(year[1]));
    expected.undatedRecords = dated ? 0 : 1;
    EXPECT_EQ(scanBytes(record, c.year), expected);
  }
}

TEST(AgeCensus, ParseYearReadsLikeStrtol) {
  // Numbers too large for the range stop at kMaxYearNumber with their sign kept. "\xB3" and "5"
  // are separate literals because a hex escape would otherwise take the 5 as one more of its
  // digits.
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},   {"85", 85}, {"7", 7},   {" 7", 7}, {"7x", 7},  {"xx", 0},   {"-5", -5}, {"+5", 5},
      {"- ", 0}, {"+", 0},   {"\v3", 3}, {"\r\n", 0}, {"\xB3" "5", 0}, {"09", 9}, {"--", 0},
      {"99999999999999999999", kMaxYearNumber}, {"-99999999999999999999", -kMaxYearNumber},
  };
  for (const auto& [text, year] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseYear(text), year);
  }
}

TEST(AgeCensus, NothingOfOneDateCarriesOverToTheNext) {
  // A full date followed by an empty one, then by one whose year byte lies past its length.
  const std::string file = makeUserRecord("01-01-85", 1) + makeUserRecord("", 2) + makeUserRecord("01-01-8", 3);
  const AgeCensus census = scanBytes(file, 1995);
  EXPECT_EQ(census.usersRead, 3);
  // Only the first record is 10 years old. The third reads "8", so 95 - 8 = 87; had the 5 of the
  // first date been left behind, it would read 85 and land in this band too.
  EXPECT_EQ(census.bandCount[kUpTo10], 1);
  EXPECT_EQ(census.bandCount[k71Up], 2);
}

TEST(AgeCensus, FileShapes) {
  const std::string record = makeUserRecord("01-01-85");
  const auto records = [&record](std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += record;
    return bytes;
  };
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"empty", ""},
      {"shorter than a record", std::string(392, 'x')},
      {"two records and 100 bytes", records(2) + std::string(100, 'x')},
      {"exactly three records", records(3)},
      {"three records and 10 bytes", records(3) + std::string(10, 'x')},
      {"records past one large read, and a partial one", records(1025) + std::string(392, 'x')},
  };
  for (const auto& [what, bytes] : shapes) {
    SCOPED_TRACE(what);
    std::vector<std::int32_t> calls;
    const AgeCensus census = scanBytes(bytes, 1995, &calls);
    // Integer division drops the partial record at the end, whose bytes must turn up in
    // trailingBytes instead.
    const auto whole = static_cast<std::int32_t>(bytes.size() / kRecordSize);
    EXPECT_EQ(census.usersRead, whole);
    EXPECT_EQ(census.bandCount[0], whole);
    EXPECT_EQ(census.undatedRecords, 0);
    EXPECT_EQ(census.trailingBytes, bytes.size() % kRecordSize);
    // The callback gets the running count after each whole record: 1, 2, 3 for three records, and
    // no call at all for an empty file or one shorter than a record.
    std::vector<std::int32_t> expected(static_cast<std::size_t>(whole));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(calls, expected);
  }
}

TEST(AgeCensus, ReadErrorStopsTheScanAndSaysSo) {
  const std::string bytes = makeUserFile({"01-01-85", "01-01-84"}) + std::string(50, 'x');
  testing::FailingInputFile file(bytes, bytes.size());
  const ScanResult scan = scanUserFile(file, 1995, [](std::int32_t) {});
  EXPECT_EQ(scan.readError, std::errc::io_error);
  // Records completed before the error stay counted, so a census can look plausible although the
  // scan broke off; only readError tells the two apart.
  EXPECT_EQ(scan.census.usersRead, 2);
}

TEST(AgeCensus, StopsAtTheLimitWithoutCountingPastIt) {
  const std::string bytes = makeUserFile({"01-01-85", "01-01-84", "01-01-83"});
  // The limit is inclusive: three records pass with a limit of 3, and with a limit of 2 the third
  // one sets tooManyRecords.
  for (const auto& [limit, tooMany] : {std::pair{2, true}, std::pair{3, false}}) {
    SCOPED_TRACE(limit);
    platform::MemoryFileSystem files;
    files.addFile("userfile.dat", bytes);
    std::vector<std::int32_t> calls;
    // The temporary returned by openUserFile lives until the end of this full expression, so what
    // it owns lasts for the whole scan.
    const ScanResult scan = scanUserFile(*openUserFile(files, "userfile.dat").file, 1995,
                                         [&calls](std::int32_t n) { calls.push_back(n); }, limit);
    EXPECT_EQ(scan.tooManyRecords, tooMany);
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(limit));  // no redraw past the limit
  }
}

// The size at open already tells that the file holds too many records: it is
// refused without a single read, however large it is.
TEST(AgeCensus, AFileLargerThanTheLimitIsRefusedUnread) {
  const std::string bytes = makeUserFile({"01-01-85", "01-01-84", "01-01-83"});
  for (const auto& [limit, refused] : {std::pair{2, true}, std::pair{3, false}}) {
    SCOPED_TRACE(limit);
    platform::MemoryFileSystem files;
    files.addFile("userfile.dat", bytes);
    int records = 0;
    const platform::FixedClock clock(1995);
    const UserCount count = countUsers(files, clock, "userfile.dat", openUserFile(files, "userfile.dat"), 1995,
                                       [&records](std::int32_t) { ++records; }, [] {}, {}, limit);
    EXPECT_EQ(count.failure.kind == InputFailure::Kind::TooManyRecords, refused);
    EXPECT_EQ(records, refused ? 0 : 3);
    // A callback count of 0 alone would not rule out a read whose result was thrown away, so the
    // file system's log of operations is searched too.
    const bool read = std::find(files.operations.begin(), files.operations.end(), "read userfile.dat") !=
                      files.operations.end();
    EXPECT_EQ(read, !refused);
  }
}

TEST(AgeCensus, AnOpenedFileThatIsNoRegularFileIsRefused) {
  platform::MemoryFileSystem files;
  files.addDirectory("userfile.dat");
  files.addSpecial("fifo.dat");
  EXPECT_EQ(openUserFile(files, "userfile.dat").problem.kind, platform::Problem::Kind::NotRegularFile);
  EXPECT_EQ(openUserFile(files, "fifo.dat").problem.kind, platform::Problem::Kind::NotRegularFile);
  EXPECT_EQ(openUserFile(files, "missing.dat").problem.kind, platform::Problem::Kind::Missing);
}

// A random byte is a digit 10 times in 256, so two in a row come about once in 655 records. Less
// than one dated record is expected among 300, and the bound of 290 leaves ample room.
TEST(AgeCensus, BinaryJunkIsCountedAndBandsAddUp) {
  std::string junk;
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < kRecordSize * 300 + 17; ++i) {
    // The fixed start value gives the same junk on every run. Unsigned arithmetic wraps by
    // definition, and the top byte is taken because the low bits of such a generator repeat after
    // short periods.
    state = state * 1664525u + 1013904223u;
    junk += static_cast<char>(state >> 24);
  }
  for (const int year : {1995, 2026}) {
    SCOPED_TRACE(year);
    const AgeCensus census = scanBytes(junk, year);
    EXPECT_EQ(census.usersRead, 300);
    // Each record belongs to exactly one band, whatever its bytes, so the bands must sum to the
    // number of records.
    EXPECT_EQ(std::accumulate(census.bandCount.begin(), census.bandCount.end(), 0), 300);
    // Random bytes rarely hold two digits where the year goes.
    EXPECT_GT(census.undatedRecords, 290);
    EXPECT_EQ(census.trailingBytes, 17u);
  }
}

TEST(AgeCensus, CountsPastSixteenBitsDoNotWrap) {
  const std::string record = makeUserRecord("01-01-85");
  std::string bytes;
  // One more than 32767, the largest signed 16-bit value; a counter of that size would come out as
  // -32768.
  for (int i = 0; i < 32768; ++i) bytes += record;
  const AgeCensus census = scanBytes(bytes, 1995);
  EXPECT_EQ(census.usersRead, 32768);
  EXPECT_EQ(census.bandCount[0], 32768);
}

TEST(UserFilePath, DataDirectoryGoesInFrontAsItStands) {
  EXPECT_EQ(userFilePath(Settings{"", "", "C:\\BBS\\DATA\\"}), "C:\\BBS\\DATA\\userfile.dat");
  // No separator is added: without its final backslash the directory's last name runs into the
  // file name.
  EXPECT_EQ(userFilePath(Settings{"", "", "C:\\BBS\\DATA"}), "C:\\BBS\\DATAuserfile.dat");
  EXPECT_EQ(userFilePath(Settings{}), "userfile.dat");
}

}  // namespace
}  // namespace glimvor::census
