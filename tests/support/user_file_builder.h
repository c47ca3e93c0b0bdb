#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "census/user_file.h"
#include "platform/clock.h"

namespace glimvor::testing {

// One user record: `birthDate` in the birth-date field with the stored length
// `storedLength` (a signed byte, as the file keeps it). Every other byte, the
// unused rest of the date field included, is non-zero junk drawn from `seed`,
// digits and dashes among it, so a reader that strays outside the field is caught.
std::string makeUserRecord(std::string_view birthDate, int storedLength, std::uint32_t seed);
// The same with the stored length equal to the date's own length.
std::string makeUserRecord(std::string_view birthDate, std::uint32_t seed = 1);

// A user file of one record for each date, each with its own junk.
std::string makeUserFile(const std::vector<std::string>& birthDates);

// The files copied in by mistake that a user file's rules are tried on:
// `bytes` of text lines, and a record for each date in records of `size`
// bytes, as another BBS keeps them, each date where ours has it.
std::string textLines(std::size_t bytes);
std::string recordsOfSize(std::size_t size, const std::vector<std::string>& birthDates);

// "MM-DD-YY" dates giving `counts[band]` users in each band in `currentYear`,
// ages spread over each band (0 to 99 at most).
std::vector<std::string> spreadBirthDates(const std::array<int, census::kAgeGroupCount>& counts,
                                          int currentYear);

// The settings file of the example BBS that most tests lay, CR LF and all.
inline const std::string kExampleSettingsFile = "Example BBS\r\nThe Sysop\r\nDATA\\\r\n";
// The user file of the small BBS most tests lay beside it: born 01-01-70,
// 01-01-85 and 12-25-60.
std::string threeUsers();

// The shipped sample BBS: its configuration file and its user file.
struct SampleBbs {
  std::string settingsFile;
  std::string userFile;
};
inline constexpr int kSampleYear = 2026;
inline constexpr std::array<int, census::kAgeGroupCount> kSampleCounts = {3, 12, 40, 25, 18, 22, 9, 4, 1, 3};
SampleBbs makeSampleBbs();
// The fixed clock's reading the sample's web page is dated by, in its year.
inline constexpr platform::LocalTime kSampleTime{kSampleYear, 12, 31, 4, 15, 0, 60};
// The sample BBS's census in kSampleYear, as a scan counts it.
census::AgeCensus sampleCensus();
// The web page a run on the sample BBS writes at kSampleTime
// (examples/sample-bulletin.html).
std::string samplePage();

// Writes `bbs` into `folder` as GLIMVOR.CFG and data/USERFILE.DAT, everything
// in the folder dated back (see dateBack); false on failure.
bool writeBbsFolder(const std::filesystem::path& folder, const SampleBbs& bbs);

}  // namespace glimvor::testing
