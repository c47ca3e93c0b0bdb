#include "census/settings.h"

#include "platform/text_mode.h"

namespace glimvor::census {
namespace {

// A character whose code is below its field's bound ends the field's text.
constexpr unsigned char kNameBound = 32;       // control characters
constexpr unsigned char kDirectoryBound = 33;  // control characters and the space
// How many characters of a line are looked at for the end of its text.
constexpr std::size_t kScannedLength = kMaxFieldLength + 1;

// Takes the next line off the front of `text`: up to and including its line
// feed, but never more than kMaxLineLength characters. Empty once text is.
std::string_view takeLine(std::string_view& text) {
  std::size_t length = text.find('\n');
  length = (length == std::string_view::npos) ? text.size() : length + 1;
  if (length > kMaxLineLength) length = kMaxLineLength;
  const std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

// `text` up to its first character below `bound`, or all of it.
std::string_view textBefore(std::string_view text, unsigned char bound) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < bound) return text.substr(0, i);
  }
  return text;
}

// A name's text: the line up to the first character below the bound among
// its first 50; a line with none there is cut to kMaxFieldLength.
std::string cleanName(std::string_view line) {
  return std::string(textBefore(line.substr(0, kScannedLength), kNameBound).substr(0, kMaxFieldLength));
}

// The data directory names a folder of the machine and is shown nowhere, so
// unlike the names it keeps every character up to its end.
std::string cleanDirectory(std::string_view line) { return std::string(textBefore(line, kDirectoryBound)); }

InputFailure failure(InputFailure::Kind kind) {
  InputFailure failed;
  failed.kind = kind;
  failed.path = std::string(kSettingsFileName);
  return failed;
}

}  // namespace

Settings parseSettings(std::string_view text) {
  Settings settings;
  settings.bbsName = cleanName(takeLine(text));
  settings.sysopName = cleanName(takeLine(text));
  settings.dataDirectory = cleanDirectory(takeLine(text));
  return settings;
}

SettingsRead readSettings(platform::FileSystem& files) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const platform::OpenedInput opened = files.openForReading(kSettingsFileName);
    if (opened.problem.kind == platform::AccessProblem::Kind::Missing) return {};
    if (opened.problem) return {{}, cannotOpen(std::string(kSettingsFileName), opened.problem), false, {}};
    std::string text;
    if (const std::error_code error = platform::readTextMode(*opened.file, kSettingsTextLimit, text)) {
      InputFailure failed = failure(InputFailure::Kind::ReadError);
      failed.error = error;
      return {{}, failed, false, {}};
    }
    if (opened.file->unchangedSinceOpen()) return {parseSettings(text), {}, true, opened.writers};
  }
  return {{}, failure(InputFailure::Kind::KeptChanging), false, {}};
}

}  // namespace glimvor::census
