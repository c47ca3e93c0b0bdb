#include "census/user_file.h"

#include <algorithm>
#include <new>

namespace glimvor::census {
namespace {

// Large reads keep the scan close to the speed of copying the file.
constexpr std::size_t kRecordsPerRead = 512;

// The kernel copies a read into a page-aligned buffer faster than into one 16
// bytes past a page boundary, where the heap puts a block this large: with an
// ordinary vector bench/run.sh gave a marginal ratio of 1.195, against 1.060.
constexpr std::align_val_t kReadBufferAlignment{4096};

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

// The scan's buffer, left uninitialised: every read fills what it hands back.
class ReadBuffer {
 public:
  ReadBuffer() : bytes_(static_cast<unsigned char*>(::operator new[](kSize, kReadBufferAlignment))) {}
  ~ReadBuffer() { ::operator delete[](bytes_, kReadBufferAlignment); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::span<unsigned char> span() const { return {bytes_, kSize}; }
  UserRecord record(std::size_t index) const { return UserRecord(bytes_ + index * kRecordSize, kRecordSize); }

 private:
  static constexpr std::size_t kSize = kRecordSize * kRecordsPerRead;
  unsigned char* bytes_;
};

constexpr std::size_t kTwoDigitYears = 100;
using TwoDigitYearBands = std::array<AgeGroup, kTwoDigitYears>;

// The band of each year text of two plain digits, by the general rule, so that
// the records which hold one (nearly all) are classified by a lookup: without
// it a record costs 66 instructions in place of 28 (callgrind, as bench/run.sh counts).
TwoDigitYearBands bandsOfTwoDigitYears(int currentYear) {
  TwoDigitYearBands bands{};
  for (std::size_t year = 0; year < kTwoDigitYears; ++year) {
    const char text[] = {static_cast<char>('0' + year / 10), static_cast<char>('0' + year % 10)};
    bands[year] = classifyAge(ageFromYearText(std::string_view(text, sizeof text), currentYear));
  }
  return bands;
}

// A stored length of 8 to 127 reaches both year characters; with two plain
// digits there the table has the band, otherwise the record is undated and
// the general rule decides.
AgeGroup classifyRecord(UserRecord record, const TwoDigitYearBands& bands, int currentYear,
                        std::int32_t& undated) {
  const auto length = static_cast<signed char>(record[kBirthDateLengthOffset]);
  const unsigned tens = record[kBirthDateOffset + kYearPosition] - unsigned{'0'};
  const unsigned units = record[kBirthDateOffset + kYearPosition + 1] - unsigned{'0'};
  if (length >= static_cast<int>(kBirthDateSize) && tens < 10 && units < 10) return bands[tens * 10 + units];
  ++undated;
  return classifyAge(ageFromYearText(yearText(record), currentYear));
}

}  // namespace

std::string userFilePath(const Settings& settings) {
  return settings.dataDirectory + std::string(kUserFileName);
}

platform::OpenedInput openUserFile(platform::FileSystem& files, std::string_view path,
                                   const std::vector<platform::Writer>& writers) {
  platform::OpenedInput opened = files.openForReading(path, writers);
  // It holds the callers' passwords: no hint ever offers another account read access to it.
  if (auto* denial = std::get_if<platform::Denial>(&opened.problem.detail)) {
    denial->grant = platform::Denial::Grant::None;
  }
  return opened;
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
  for (; i < text.size() && isDigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kMaxYearNumber);
  }
  return negative ? -value : value;
}

int ageFromYearText(std::string_view text, int currentYear) {
  const int year = parseYear(text);
  const int age = currentYear - kTwentiethCentury - year;
  if (age >= kCentury && isPlainTwoDigits(text)) return currentYear - kTwentyFirstCentury - year;
  return age;
}

AgeGroup classifyAge(int age) {
  AgeGroup band = 0;
  while (age > kAgeBands[band].upTo) ++band;  // the last band's bound is the largest int
  return band;
}

ScanResult scanUserFile(platform::InputFile& file, int currentYear, const RecordCallback& onRecord,
                        std::int32_t maxUsers) {
  ScanResult result;
  AgeCensus& census = result.census;
  const TwoDigitYearBands bands = bandsOfTwoDigitYears(currentYear);
  const ReadBuffer buffer;
  for (;;) {
    const platform::ReadResult got = file.read(buffer.span());
    const std::size_t records = got.bytes / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
      if (census.usersRead == maxUsers) {
        result.tooManyRecords = true;
        return result;
      }
      ++census.usersRead;
      if (onRecord) onRecord(census.usersRead);
      ++census.bandCount[classifyRecord(buffer.record(i), bands, currentYear, census.undatedRecords)];
    }
    census.trailingBytes = static_cast<std::uint32_t>(got.bytes % kRecordSize);
    result.readError = got.error;
    if (got.error || got.bytes < buffer.span().size()) return result;
  }
}

UserCount countUsers(platform::FileSystem& files, const platform::Clock& clock, std::string_view path,
                     platform::OpenedInput opened, int currentYear, const RecordCallback& onRecord,
                     const std::function<void()>& onRestart, const std::vector<platform::Writer>& writers,
                     std::int32_t maxUsers) {
  UserCount count;
  const auto open = [&](int attempt) {
    if (attempt == 1) return std::move(opened);
    if (onRestart) onRestart();
    return openUserFile(files, path, writers);
  };
  const auto readThrough = [&](const platform::OpenedInput& input, AgeCensus& census) {
    InputFailure failure;
    // Reading a file this large through only to refuse it could take minutes.
    if (input.file->sizeAtOpen() / kRecordSize > static_cast<std::uint64_t>(maxUsers)) {
      failure.kind = InputFailure::Kind::TooManyRecords;
      return failure;
    }
    const ScanResult scan = scanUserFile(*input.file, currentYear, onRecord, maxUsers);
    failure.error = scan.readError;
    if (scan.readError) {
      failure.kind = InputFailure::Kind::ReadError;
    } else if (scan.tooManyRecords) {
      failure.kind = InputFailure::Kind::TooManyRecords;
    }
    census = scan.census;
    count.path = input.path;
    return failure;
  };
  count.failure = readUntilSettled(path, clock, count.census, open, readThrough);
  if (count.failure) count = {{}, count.failure, {}};
  return count;
}

std::string leftoverBytesNote() { return "after the last whole " + std::to_string(kRecordSize) + "-byte record"; }

}  // namespace glimvor::census
