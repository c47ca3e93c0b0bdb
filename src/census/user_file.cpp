#include "census/user_file.h"

#include <vector>

namespace glimvor::census {
namespace {

// Large reads keep the scan close to the speed of copying the file.
constexpr std::size_t kRecordsPerRead = 512;

constexpr std::array<int, kAgeGroupCount - 1> kUpperBounds = {10, 15, 20, 25, 30, 40, 50, 60, 70};

constexpr int kCentury = 100;
constexpr int kTwentiethCentury = 1900;
constexpr int kTwentyFirstCentury = 2000;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number of birth-date characters a record holds.
std::size_t storedLength(UserRecord record) {
  const auto length = static_cast<signed char>(record[kBirthDateLengthOffset]);
  if (length < 0) return 0;
  return std::min(static_cast<std::size_t>(length), kBirthDateSize);
}

bool isPlainTwoDigits(std::string_view text) {
  return text.size() == 2 && isDigit(static_cast<unsigned char>(text[0])) &&
         isDigit(static_cast<unsigned char>(text[1]));
}

}  // namespace

std::string userFilePath(const Settings& settings) {
  return settings.dataDirectory + std::string(kUserFileName);
}

platform::OpenedInput openUserFile(platform::FileSystem& files, std::string_view path) {
  return files.openForReading(path);
}

std::string_view yearText(UserRecord record) {
  const std::size_t length = storedLength(record);
  if (length <= kYearPosition) return {};
  const auto* date = reinterpret_cast<const char*>(record.data() + kBirthDateOffset);
  return std::string_view(date + kYearPosition, length - kYearPosition);
}

int parseYear(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && isDigit(static_cast<unsigned char>(text[i])); ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

int ageFromYearText(std::string_view text, int currentYear) {
  const int year = parseYear(text);
  const int age = currentYear - kTwentiethCentury - year;
  if (age >= kCentury && isPlainTwoDigits(text)) return currentYear - kTwentyFirstCentury - year;
  return age;
}

AgeGroup classifyAge(int age) {
  for (std::size_t band = 0; band < kUpperBounds.size(); ++band) {
    if (age <= kUpperBounds[band]) return static_cast<AgeGroup>(band);
  }
  return AgeGroup::From71Up;
}

ScanResult scanUserFile(platform::InputFile& file, int currentYear, const RecordCallback& onRecord,
                        std::int32_t maxUsers) {
  ScanResult result;
  AgeCensus& census = result.census;
  std::vector<unsigned char> buffer(kRecordSize * kRecordsPerRead);
  for (;;) {
    const platform::ReadResult got = file.read(buffer);
    const std::size_t records = got.bytes / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
      if (census.usersRead == maxUsers) {
        result.tooManyRecords = true;
        return result;
      }
      ++census.usersRead;
      onRecord(census.usersRead);
      const UserRecord record(buffer.data() + i * kRecordSize, kRecordSize);
      const AgeGroup group = classifyAge(ageFromYearText(yearText(record), currentYear));
      ++census.bandCount[static_cast<std::size_t>(group)];
    }
    result.readError = got.error;
    if (got.error || got.bytes < buffer.size()) return result;
  }
}

UserCount countUsers(platform::FileSystem& files, std::string_view path, platform::OpenedInput opened,
                     int currentYear, const RecordCallback& onRecord, const std::function<void()>& onRestart) {
  UserCount count;
  count.failure.path = std::string(path);
  for (int attempt = 1;; ++attempt) {
    if (opened.problem) {
      count.failure = cannotOpen(std::string(path), opened.problem);
      return count;
    }
    const ScanResult scan = scanUserFile(*opened.file, currentYear, onRecord);
    if (scan.readError) {
      count.failure.kind = InputFailure::Kind::ReadError;
      count.failure.error = scan.readError;
      return count;
    }
    if (scan.tooManyRecords) {
      count.failure.kind = InputFailure::Kind::TooManyRecords;
      return count;
    }
    if (opened.file->unchangedSinceOpen()) {
      count.census = scan.census;
      return count;
    }
    if (attempt == kReadAttempts) {
      count.failure.kind = InputFailure::Kind::KeptChanging;
      return count;
    }
    opened = {};  // closed before it is opened again
    onRestart();
    opened = openUserFile(files, path);
  }
}

}  // namespace glimvor::census
