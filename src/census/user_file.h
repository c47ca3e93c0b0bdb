#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "census/age_bands.h"
#include "census/input_failure.h"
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


// The counts of a scan; the band counts always add up to usersRead. The last
// two tell how much the file looks like a user file: records whose two year
// characters are not two digits (counted in a band all the same), and the
// bytes of a partial record after the last whole one.
struct AgeCensus {
  std::int32_t usersRead = 0;
  std::array<std::int32_t, kAgeGroupCount> bandCount{};
  std::int32_t undatedRecords = 0;
  std::uint32_t trailingBytes = 0;

  bool operator==(const AgeCensus&) const = default;
};

// Whether more than half the records counted are undated.
inline bool mostlyUndated(const AgeCensus& census) {
  return std::int64_t{census.undatedRecords} * 2 > census.usersRead;
}

// Whether a census looks like that of another kind of file: records, most
// of them undated, or a partial record at the end. An empty file is a new
// BBS's.
inline bool looksUnlikeAUserFile(const AgeCensus& census) {
  return mostlyUndated(census) || census.trailingBytes > 0;
}

// What the dry run's report and the web page call the undated records and the
// bytes past the last whole record, and what they say of each.
inline constexpr std::string_view kUndatedRecordsName = "Undated records";
inline constexpr std::string_view kUndatedRecordsNote = "no two-digit birth year; counted all the same";
inline constexpr std::string_view kLeftoverBytesName = "Bytes left over";
// "after the last whole 393-byte record"
std::string leftoverBytesNote();

// Whether a census is that of another kind of file altogether, which must
// not reach the callers: whole records, most of them undated, and a partial
// record at the end. Either sign alone is seen in real user files (a board
// that never asked for birth dates, a last record cut short, a file padded
// with ^Z to a whole sector), which are counted, with the warning.
inline bool notAUserFile(const AgeCensus& census) {
  return census.usersRead > 0 && mostlyUndated(census) && census.trailingBytes > 0;
}

// The most whole records the bulletin's count cell shows, nine digits,
// without breaking its frame.
inline constexpr std::int32_t kMaxUsersRead = 999'999'999;
// The most whole records a user file may hold: more than any BBS has users.
// A larger file is refused unread, so that whoever may write it can cost
// root's nightly run seconds, not hours of reading zeros.
inline constexpr std::int32_t kMaxUserRecords = 10'000'000;
static_assert(kMaxUserRecords <= kMaxUsersRead);
// How many digits the largest count has.
inline constexpr std::size_t kMaxUsersReadDigits = [] {
  std::size_t digits = 1;
  for (std::int32_t n = kMaxUsersRead; n >= 10; n /= 10) ++digits;
  return digits;
}();

// Called with the new count after each whole record, before its date is
// looked at; may be empty, when no one is shown the count.
using RecordCallback = std::function<void(std::int32_t usersRead)>;

// How a scan ended: at the end of the file, or early with the census so far.
struct ScanResult {
  AgeCensus census;
  std::error_code readError;  // a read error stopped it
  bool tooManyRecords = false;  // another whole record followed the limit's last
};

// The census of a user file read whole and unchanged, or why there is none.
struct UserCount {
  AgeCensus census;
  InputFailure failure;
  std::string path;  // the file counted, as the walk found it
};

// The data directory followed directly by the user file's name.
std::string userFilePath(const Settings& settings);

// The user file opened for binary reading, or why it could not be; the walk
// carries `writers`, those of the configuration that named its folder. A
// refusal never offers a read grant: the file holds the callers' passwords.
platform::OpenedInput openUserFile(platform::FileSystem& files, std::string_view path,
                                   const std::vector<platform::Writer>& writers = {});

// The year characters of a record's birth date: those of characters 7 and 8
// that its stored length reaches (a negative length reaches none, and any
// length past the field's 8 characters counts as the whole field).
std::string_view yearText(UserRecord record);

// The largest number parseYear gives, whatever the text.
inline constexpr int kMaxYearNumber = 1'000'000;
// A year text read as a decimal number the way the C library's strtol reads it:
// leading white space, one optional sign, then digits; no digits read as 0.
// Any text is safe: a number beyond kMaxYearNumber reads as that bound.
int parseYear(std::string_view text);

// The age of a user born in the year `text` names: 1900 plus the number, but
// two plain digits that would make the user 100 or more are taken as 2000 on.
int ageFromYearText(std::string_view text, int currentYear);

// The band of kAgeBands that `age` falls in.
AgeGroup classifyAge(int age);

// Reads `file` to its end or to the first partial record, stopping early at a
// read error or at a whole record past `maxUsers`, which is not counted.
ScanResult scanUserFile(platform::InputFile& file, int currentYear, const RecordCallback& onRecord,
                        std::int32_t maxUsers = kMaxUserRecords);

// Scans the user file `opened` from `path` until it holds still (see
// readUntilSettled, which pauses on `clock`): each time it is opened and
// scanned again, `onRestart` is called first; either callback may be empty. The walk to it carries
// `writers`. A file whose size at open holds more than `maxUsers` records is
// refused unread.
UserCount countUsers(platform::FileSystem& files, const platform::Clock& clock, std::string_view path,
                     platform::OpenedInput opened, int currentYear, const RecordCallback& onRecord,
                     const std::function<void()>& onRestart, const std::vector<platform::Writer>& writers = {},
                     std::int32_t maxUsers = kMaxUserRecords);

}  // namespace glimvor::census
