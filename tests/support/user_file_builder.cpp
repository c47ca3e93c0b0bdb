/*
 * Builds user files, settings and whole sample BBS folders for tests, the same bytes on each run.
 * Birth dates become records in makeUserRecord, and makeUserFile joins these into a file. The
 * sample goes further: spreadBirthDates turns counts per band into dates, makeSampleBbs makes the
 * files, sampleCensus scans them and samplePage composes the page from that census.
 */
#include "support/user_file_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bulletin/compose.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "support/disk_files.h"
#include "support/memory/file_system.h"

namespace glimvor::testing {
namespace {

// Small and deterministic, so fixtures never change between runs.
class Junk {
 public:
  // Unsigned arithmetic wraps by definition, and the odd multiplier gives different seeds
  // different starting states.
  explicit Junk(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  char next() {
    state_ = state_ * 1103515245u + 12345u;
    // Takes bits 16 to 23, as the low bits of such a generator repeat quickly. A value of 32 is
    // divisible by 4 and gives '-' (32 % 11 is 10); 21 is returned as it is.
    const unsigned value = (state_ >> 16) & 0xFFu;
    // A quarter digits and dashes, which look like dates; never a zero byte.
    if ((value & 3u) == 0) return "0123456789-"[value % 11];
    return static_cast<char>(value == 0 ? 0xFF : value);
  }

 private:
  std::uint32_t state_;
};

}  // namespace

std::string makeUserRecord(std::string_view birthDate, int storedLength, std::uint32_t seed) {
  Junk junk(seed);
  std::string record(census::kRecordSize, '\0');
  // Junk fills the whole record first; the length and date then overwrite their places, so a short
  // date is followed by junk.
  for (char& c : record) c = junk.next();
  record[census::kBirthDateLengthOffset] = static_cast<char>(static_cast<signed char>(storedLength));
  // A longer date is cut to the field, so it cannot run into the bytes behind it. The stored
  // length is not adjusted to match.
  const std::size_t n = std::min(birthDate.size(), census::kBirthDateSize);
  std::copy_n(birthDate.begin(), n, record.begin() + census::kBirthDateOffset);
  return record;
}

std::string makeUserRecord(std::string_view birthDate, std::uint32_t seed) {
  return makeUserRecord(birthDate, static_cast<int>(birthDate.size()), seed);
}

std::string makeUserFile(const std::vector<std::string>& birthDates) {
  std::string file;
  std::uint32_t seed = 1;
  for (const std::string& date : birthDates) file += makeUserRecord(date, seed++);
  return file;
}

std::string threeUsers() { return makeUserFile({"01-01-70", "01-01-85", "12-25-60"}); }

std::string textLines(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "ftp             21/tcp\nssh             22/tcp                          # SSH\n";
  // The cut may fall inside a line; 0 bytes give an empty text.
  return text.substr(0, bytes);
}

std::string recordsOfSize(std::size_t size, const std::vector<std::string>& birthDates) {
  std::string file;
  for (const std::string& date : birthDates) {
    // Keeps the record up to the end of its date field, then pads with 'x' to `size`. A `size`
    // below that end cuts into the date.
    std::string record = makeUserRecord(date).substr(0, census::kBirthDateOffset + census::kBirthDateSize);
    record.resize(size, 'x');
    file += record;
  }
  return file;
}

std::vector<std::string> spreadBirthDates(const std::array<int, census::kAgeGroupCount>& counts,
                                          int currentYear) {
  // Two digits of a birth year reach back 99 years at most.
  constexpr int kOldest = 99;
  std::vector<std::string> dates;
  for (std::size_t band = 0; band < counts.size(); ++band) {
    // A band starts one above the previous band's upper age.
    const int lowest = band == 0 ? 0 : census::kAgeBands[band - 1].upTo + 1;
    const int highest = std::min(census::kAgeBands[band].upTo, kOldest);
    const int span = highest - lowest + 1;
    for (int i = 0; i < counts[band]; ++i) {
      // Steps of 7 wrap within the band: ages 20 to 24 (span 5) come out as 20, 22, 24, 21, 23.
      const int age = lowest + (i * 7) % span;
      char date[16];
      // Days stop at 28, so they exist in each month. For i = 13 and age 30 in 2026 this writes
      // 02-10-96. Age is the difference of years alone.
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", 1 + i % 12, 1 + (i * 5) % 28, (currentYear - age) % 100);
      dates.emplace_back(date);
    }
  }
  return dates;
}

SampleBbs makeSampleBbs() {
  return {kExampleSettingsFile, makeUserFile(spreadBirthDates(kSampleCounts, kSampleYear))};
}

// Counts by running the real scan over a file in memory, so the result follows the scanner and not
// kSampleCounts.
census::AgeCensus sampleCensus() {
  platform::MemoryFileSystem files;
  files.addFile("userfile.dat", makeSampleBbs().userFile);
  const platform::OpenedInput opened = files.openForReading("userfile.dat", {});
  return census::scanUserFile(*opened.file, kSampleYear, [](std::int32_t) {}).census;
}

std::string samplePage() {
  const census::AgeCensus census = sampleCensus();
  const census::Settings settings = census::parseSettings(makeSampleBbs().settingsFile);
  return bulletin::webPage(bulletin::composeBulletins(settings, census), settings, census, kSampleTime);
}

namespace {

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps the CR LF endings and junk bytes unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool writeBbsFolder(const std::filesystem::path& folder, const SampleBbs& bbs) {
  std::error_code error;
  std::filesystem::create_directories(folder / "data", error);
  if (error || !writeBytes(folder / "GLIMVOR.CFG", bbs.settingsFile) ||
      !writeBytes(folder / "data" / "USERFILE.DAT", bbs.userFile)) {
    return false;
  }
  // Comes last, since writing a file would renew its time.
  dateBack(folder);
  return true;
}

}  // namespace glimvor::testing
