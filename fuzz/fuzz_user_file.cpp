// Any bytes as the BBS's user file: scanned on its own, scanned through a
// file that fails part way, and taken through a whole run of the program on
// the in-memory platform.
//
// Input layout:
//   bytes 0-1  the current year, 1900 + (little-endian value % 200), so that
//              both the 19YY and the 20YY reading of birth years come up
//   byte 2     run options:
//                bits 0-2 all set: the user file is the rest repeated until
//                  it spans several of the scanner's reads
//                bit 3: no configuration file
//                bit 4: the configuration names the data directory "DATA\"
//                bit 5: the console is not a screen (buffered output)
//                bit 6: a second run replaces the bulletins of the first
//                bit 7: in the last run, bulletin operation (byte 3 % 6) + 1
//                  (create, write, commit; ANS then ASC) fails
//   byte 3     where the failing file reports its read error: after
//              size * value / 255 bytes
//   the rest   the user file
// Missing header bytes read as 0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "fuzz_check.h"
#include "run/progress_display.h"
#include "run/run.h"
#include "support/failing_input_file.h"
#include "support/faulty_file_system.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/screen_model.h"

namespace {

using namespace glimvor;

constexpr std::size_t kHeaderSize = 4;
constexpr unsigned kTileMask = 0x07;
constexpr unsigned kNoSettingsBit = 0x08;
constexpr unsigned kDataDirectoryBit = 0x10;
constexpr unsigned kNotScreenBit = 0x20;
constexpr unsigned kSecondRunBit = 0x40;
constexpr unsigned kFailingBulletinBit = 0x80;
// Each bulletin takes three operations: create, write, commit.
constexpr unsigned kBulletinOperations = 3;
// Comfortably more than one read of the scanner (512 records).
constexpr std::size_t kTiledSize = census::kRecordSize * 512 * 3 / 2;

constexpr std::string_view kLineBreak = "\r\n";

// The census the file must give, worked out from the README's rules with the
// C library's own strtol as the reader of the year text.
census::AgeCensus referenceCensus(std::string_view bytes, int currentYear) {
  static constexpr std::array<int, census::kAgeGroupCount - 1> kUpperBounds = {10, 15, 20, 25, 30, 40, 50, 60, 70};
  const std::size_t records = bytes.size() / census::kRecordSize;
  census::AgeCensus expected;
  expected.trailingBytes = static_cast<std::uint32_t>(bytes.size() % census::kRecordSize);
  for (std::size_t r = 0; r < records; ++r) {
    const std::string_view record = bytes.substr(r * census::kRecordSize, census::kRecordSize);
    const int length = static_cast<signed char>(record[census::kBirthDateLengthOffset]);
    std::string yearText;
    // Characters 7 and 8 of the date, each only where the stored length reaches.
    for (int position = 7; position <= 8; ++position) {
      if (length >= position) yearText += record[census::kBirthDateOffset + static_cast<std::size_t>(position) - 1];
    }
    const int year = static_cast<int>(std::strtol(yearText.c_str(), nullptr, 10));
    int age = currentYear - 1900 - year;
    const bool twoDigits = yearText.size() == 2 && yearText[0] >= '0' && yearText[0] <= '9' && yearText[1] >= '0' &&
                           yearText[1] <= '9';
    if (age >= 100 && twoDigits) age = currentYear - 2000 - year;
    std::size_t band = 0;
    while (band < kUpperBounds.size() && age > kUpperBounds[band]) ++band;
    ++expected.usersRead;
    ++expected.bandCount[band];
    if (!twoDigits) ++expected.undatedRecords;
  }
  return expected;
}

// Scans `file`, checking that the callback counts 1, 2, 3, ... before each record.
census::ScanResult scanChecked(platform::InputFile& file, int currentYear) {
  std::int32_t calls = 0;
  const census::ScanResult scan = census::scanUserFile(file, currentYear, [&calls](std::int32_t usersRead) {
    FUZZ_CHECK(usersRead == calls + 1);
    calls = usersRead;
  });
  const census::AgeCensus& got = scan.census;
  FUZZ_CHECK(calls == got.usersRead);
  std::int64_t sum = 0;
  for (const std::int32_t count : got.bandCount) {
    FUZZ_CHECK(count >= 0);
    sum += count;
  }
  FUZZ_CHECK(sum == got.usersRead);
  FUZZ_CHECK(!scan.tooManyRecords);
  return scan;
}

// Twenty lines, each ending in CR LF, and no line break anywhere else.
void checkBulletinShape(const std::string& bytes) {
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find(kLineBreak, start);
    FUZZ_CHECK(end != std::string::npos);
    const std::string_view line = std::string_view(bytes).substr(start, end - start);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
    ++lines;
    start = end + kLineBreak.size();
  }
  FUZZ_CHECK(lines == bulletin::kBulletinLineCount);
}

struct RunSetup {
  bool withSettings;
  bool dataDirectory;
  bool screen;
  bool secondRun;
  int failAt;  // the bulletin operation that fails in the last run; 0 for none
};

// Whether a run over a user file of `census` warns that it does not look like
// one: more than half its records undated, or a partial record at its end.
bool warned(const census::AgeCensus& census) {
  return census.undatedRecords * std::int64_t{2} > census.usersRead || census.trailingBytes > 0;
}

// The lines a run reported: the warning first when `census` asks for one,
// the notice of no configuration when `notice`, then `failures` more.
void checkErrors(const platform::RecordingConsole& console, const census::AgeCensus& census, std::size_t failures,
                 bool notice) {
  const std::size_t warnings = warned(census) ? 1 : 0;
  FUZZ_CHECK(console.errors.size() == warnings + (notice ? 1 : 0) + failures);
  if (warnings > 0) FUZZ_CHECK(console.errors[0].rfind("glimvor: warning: userfile.dat ", 0) == 0 ||
                               console.errors[0].rfind("glimvor: warning: DATA\\userfile.dat ", 0) == 0);
  if (notice) FUZZ_CHECK(console.errors[warnings].rfind("glimvor: no GLIMVOR.CFG in ", 0) == 0);
}

// After a run in which operation `failAt` failed: one error line, the failed
// bulletin exactly as before the run, the other one new.
void checkFailedRun(const platform::MemoryFileSystem& files, const platform::RecordingConsole& console,
                    const std::string& failedBulletin, const std::optional<std::string>& ansiBefore,
                    const std::optional<std::string>& plainBefore, const bulletin::BulletinPair& bulletins,
                    const census::AgeCensus& census, bool notice) {
  const bool ansiFailed = failedBulletin == bulletin::kAnsiBulletinName;
  checkErrors(console, census, 1, notice);
  const std::string_view failedName = ansiFailed ? bulletin::kAnsiBulletinName : bulletin::kPlainBulletinName;
  FUZZ_CHECK(console.errors.back().find(failedName) != std::string::npos);
  const auto ansi = files.contents(bulletin::kAnsiBulletinName);
  const auto plain = files.contents(bulletin::kPlainBulletinName);
  FUZZ_CHECK(ansiFailed ? ansi == ansiBefore : ansi == bulletins.ansi());
  FUZZ_CHECK(ansiFailed ? plain == bulletins.plain() : plain == plainBefore);
}

// One whole run on a fresh in-memory machine, and perhaps a second one that
// finds the bulletins of the first in place.
void checkWholeRun(const std::string& userFile, int currentYear, const RunSetup& setup,
                   const census::AgeCensus& expected) {
  platform::MemoryFileSystem files;
  census::Settings settings;
  std::string userPath(census::kUserFileName);
  if (setup.withSettings) {
    settings = {"Fuzz BBS", "The Sysop", setup.dataDirectory ? "DATA\\" : ""};
    files.addFile(std::string(census::kSettingsFileName),
                  settings.bbsName + "\r\n" + settings.sysopName + "\r\n" + settings.dataDirectory + "\r\n");
    if (setup.dataDirectory) userPath = "DATA/" + userPath;
  }
  files.addFile(userPath, userFile);
  std::map<std::string, std::optional<std::string>> inputs;
  for (const std::string& name : files.allNames()) inputs[name] = files.contents(name);
  const bulletin::BulletinPair bulletins = bulletin::composeBulletins(settings, expected);
  const platform::FixedClock clock(currentYear);
  platform::MemoryProcess process;

  // A file of another kind: one line, and no bulletin written at all.
  if (census::notAUserFile(expected)) {
    platform::RecordingConsole console(setup.screen);
    FUZZ_CHECK(run::runGlimvor({console, files, clock, process}) == 1);
    FUZZ_CHECK(console.errors.size() == 1);
    FUZZ_CHECK(console.errors[0].rfind("glimvor: refused ", 0) == 0);
    FUZZ_CHECK(files.allNames().size() == inputs.size());
    return;
  }

  // Those who watch are told when there is no configuration.
  const bool notice = !setup.withSettings && setup.screen;
  for (int run = 0; run < (setup.secondRun ? 2 : 1); ++run) {
    platform::RecordingConsole console(setup.screen);
    const bool lastRun = run + 1 == (setup.secondRun ? 2 : 1);
    if (lastRun && setup.failAt > 0) {
      const auto ansiBefore = files.contents(bulletin::kAnsiBulletinName);
      const auto plainBefore = files.contents(bulletin::kPlainBulletinName);
      testing::FaultyFileSystem faulty(files, setup.failAt);
      FUZZ_CHECK(run::runGlimvor({console, faulty, clock, process}) == 1);
      FUZZ_CHECK(faulty.injected());
      checkFailedRun(files, console, faulty.failedName(), ansiBefore, plainBefore, bulletins, expected, notice);
      // No temporary left: only the inputs and the bulletins that exist.
      FUZZ_CHECK(files.allNames().size() == inputs.size() + (files.contents(bulletin::kAnsiBulletinName) ? 1 : 0) +
                                                (files.contents(bulletin::kPlainBulletinName) ? 1 : 0));
      return;
    }
    FUZZ_CHECK(run::runGlimvor({console, files, clock, process}) == 0);
    checkErrors(console, expected, 0, notice);

    const auto ansi = files.contents(bulletin::kAnsiBulletinName);
    const auto plain = files.contents(bulletin::kPlainBulletinName);
    FUZZ_CHECK(ansi.has_value() && plain.has_value());
    checkBulletinShape(*ansi);
    checkBulletinShape(*plain);
    FUZZ_CHECK(*ansi == bulletins.ansi());
    FUZZ_CHECK(*plain == bulletins.plain());

    // The inputs untouched, the two bulletins beside them, no temporary left.
    FUZZ_CHECK(files.allNames().size() == inputs.size() + 2);
    for (const auto& [name, bytes] : inputs) FUZZ_CHECK(files.contents(name) == bytes);

    // Off a screen nothing at all; on one, what it shows at the end: the
    // title, and the counter at the number of records.
    if (!setup.screen) {
      FUZZ_CHECK(console.output.empty());
      continue;
    }
    testing::ScreenModel screen;
    screen.play(console.output);
    FUZZ_CHECK(screen.unknownSequences() == 0);
    FUZZ_CHECK(screen.row(2) == run::kTitle);
    FUZZ_CHECK(screen.row(run::kCounterRow) == std::string(run::kCounterLabel) + std::to_string(expected.usersRead));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<unsigned, kHeaderSize> header{};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  const std::size_t skipped = std::min(size, kHeaderSize);
  const std::string_view body(reinterpret_cast<const char*>(data) + skipped, size - skipped);

  const int currentYear = 1900 + static_cast<int>((header[0] | (header[1] << 8)) % 200);
  const unsigned options = header[2];
  std::string userFile(body);
  if ((options & kTileMask) == kTileMask && !body.empty()) {
    userFile.reserve(kTiledSize + body.size());
    while (userFile.size() < kTiledSize) userFile += body;
  }
  const std::size_t records = userFile.size() / census::kRecordSize;
  const census::AgeCensus expected = referenceCensus(userFile, currentYear);

  // The scan through the in-memory platform.
  platform::MemoryFileSystem files;
  files.addFile(std::string(census::kUserFileName), userFile);
  const platform::OpenedInput opened = census::openUserFile(files, census::kUserFileName);
  FUZZ_CHECK(opened.file != nullptr);
  const census::ScanResult scanned = scanChecked(*opened.file, currentYear);
  FUZZ_CHECK(!scanned.readError);
  FUZZ_CHECK(scanned.census.usersRead == static_cast<std::int32_t>(records));
  FUZZ_CHECK(scanned.census == expected);
  FUZZ_CHECK(opened.file->unchangedSinceOpen());

  // A read error is told, with no record after it counted.
  const std::size_t failAt = userFile.size() * header[3] / 255;
  testing::FailingInputFile failing(userFile, failAt);
  const census::ScanResult partial = scanChecked(failing, currentYear);
  FUZZ_CHECK(partial.readError);
  // The reads end on whole records, so the one that fails holds failAt's partial record.
  FUZZ_CHECK(partial.census == referenceCensus(std::string_view(userFile).substr(0, failAt), currentYear));

  checkWholeRun(userFile, currentYear,
                {(options & kNoSettingsBit) == 0, (options & kDataDirectoryBit) != 0, (options & kNotScreenBit) == 0,
                 (options & kSecondRunBit) != 0,
                 (options & kFailingBulletinBit) != 0 ? static_cast<int>(header[3] % (2 * kBulletinOperations)) + 1 : 0},
                expected);
  return 0;
}
