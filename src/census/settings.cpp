#include "census/settings.h"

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

// The text of a field: the line up to the first character below `bound`
// among its first 50; a line with none there is cut to kMaxFieldLength.
std::string cleanField(std::string_view line, unsigned char bound) {
  const std::string_view scanned = line.substr(0, kScannedLength);
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    if (static_cast<unsigned char>(scanned[i]) < bound) return std::string(scanned.substr(0, i));
  }
  return std::string(scanned.substr(0, kMaxFieldLength));
}

}  // namespace

Settings parseSettings(std::string_view text) {
  Settings settings;
  settings.bbsName = cleanField(takeLine(text), kNameBound);
  settings.sysopName = cleanField(takeLine(text), kNameBound);
  settings.dataDirectory = cleanField(takeLine(text), kDirectoryBound);
  return settings;
}

Settings readSettings(platform::FileSystem& files) {
  return parseSettings(files.readText(kSettingsFileName, kSettingsTextLimit).value_or(std::string()));
}

}  // namespace glimvor::census
