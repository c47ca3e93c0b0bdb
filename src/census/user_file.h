#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "census/settings.h"
#include "platform/file_system.h"

namespace glimvor::census {

// The BBS's user file: fixed records back to back, of which only the birth
// date is read.
inline constexpr std::string_view kUserFileName = "userfile.dat";
inline constexpr std::size_t kRecordSize = 393;
inline constexpr std::size_t kBirthDateLengthOffset = 183;  // a signed byte
inline constexpr std::size_t kBirthDateOffset = 184;
inline constexpr std::size_t kBirthDateSize = 8;
// The two year digits are characters 7 and 8 of the birth-date text.
inline constexpr std::size_t kYearPosition = 6;

using UserRecord = std::span<const unsigned char, kRecordSize>;

// The ten age bands in table order.
enum class AgeGroup : int {
  UpTo10,
  From11To15,
  From16To20,
  From21To25,
  From26To30,
  From31To40,
  From41To50,
  From51To60,
  From61To70,
  From71Up,
};
inline constexpr std::size_t kAgeGroupCount = 10;

// The counts of a scan; the band counts always add up to usersRead.
struct AgeCensus {
  std::int32_t usersRead = 0;
  std::array<std::int32_t, kAgeGroupCount> bandCount{};

  bool operator==(const AgeCensus&) const = default;
};

// Called with the new count after each whole record, before its date is looked at.
using RecordCallback = std::function<void(std::int32_t usersRead)>;

// The data directory followed directly by the user file's name.
std::string userFilePath(const Settings& settings);

// The user file opened for binary reading, or null when it cannot be opened.
std::unique_ptr<platform::InputFile> openUserFile(platform::FileSystem& files, std::string_view path);

// The year characters of a record's birth date: those of characters 7 and 8
// that its stored length reaches (a negative length reaches none, one past
// the field counts as the whole field).
std::string_view yearText(UserRecord record);

// A year text read as a decimal number the way the C library's strtol reads it:
// leading white space, one optional sign, then digits; no digits read as 0.
int parseYear(std::string_view text);

// The age of a user born in the year `text` names: 1900 plus the number, but
// two plain digits that would make the user 100 or more are taken as 2000 on.
int ageFromYearText(std::string_view text, int currentYear);

AgeGroup classifyAge(int age);

// Reads `file` to its end, or to the first partial record or read error.
// A null file gives an empty census.
AgeCensus scanUserFile(platform::InputFile* file, int currentYear, const RecordCallback& onRecord);

}  // namespace glimvor::census
