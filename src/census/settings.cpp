#include "census/settings.h"

#include "census/config_text.h"
#include "platform/text_mode.h"

namespace glimvor::census {
namespace {

// A character whose code is below its field's bound, or DEL, ends the
// field's text: the control characters, and for the directory the space.
constexpr unsigned char kNameBound = 32;
constexpr unsigned char kDirectoryBound = 33;
constexpr unsigned char kDelete = 127;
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

// `text` up to its first character below `bound` or DEL, or all of it.
std::string_view textBefore(std::string_view text, unsigned char bound) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < bound || c == kDelete) return text.substr(0, i);
  }
  return text;
}

// A name's text: the line up to the first character below the bound among
// its first 50; a line with none there is cut to kMaxFieldLength.
std::string cleanName(std::string_view line) {
  return std::string(textBefore(line.substr(0, kScannedLength), kNameBound).substr(0, kMaxFieldLength));
}

// The data directory names a directory of the machine and is shown nowhere, so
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

std::size_t countLines(std::string_view text) {
  std::size_t lines = 0;
  while (lines < 3 && !takeLine(text).empty()) ++lines;
  return lines;
}

bool spaceCutsDataDirectory(std::string_view text) {
  takeLine(text);
  takeLine(text);
  const std::string_view line = takeLine(text);
  // The line's text up to its first control character, spaces kept; the
  // directory is its beginning, ended by a space or by that same character.
  const std::string_view rest = textBefore(line, kNameBound).substr(cleanDirectory(line).size());
  return rest.find_first_not_of(' ') != std::string_view::npos;
}

SettingsRead readSettings(platform::FileSystem& files, const platform::Clock& clock) {
  // Room for the three lines in UTF-8, which may take several bytes for a character.
  constexpr std::size_t kLimit = kSettingsTextLimit * kMaxUtf8Bytes;
  std::string bytes;
  std::vector<platform::Writer> writers;
  std::string path;
  const InputFailure failed = readUntilSettled(
      kSettingsFileName, clock, bytes, [&](int) { return files.openForReading(kSettingsFileName, {}); },
      [&](const platform::OpenedInput& opened, std::string& text) {
        InputFailure readFailure;
        text.clear();  // from the start again, for a file that changed
        readFailure.error = platform::readTextMode(*opened.file, kLimit, text);
        if (readFailure.error) readFailure.kind = InputFailure::Kind::ReadError;
        writers = opened.writers;
        path = opened.path;
        return readFailure;
      });
  if (failed.kind == InputFailure::Kind::CannotOpen && failed.access.kind == platform::Problem::Kind::Missing) {
    return {};
  }
  if (failed) return {{}, failed, false, {}, false, {}};
  const ConfigurationText text = configurationText(bytes, bytes.size() >= kLimit);
  if (text.utf16) return {{}, failure(InputFailure::Kind::Utf16), true, std::move(path), false, {}};
  const std::string_view lines = std::string_view(text.text).substr(0, kSettingsTextLimit);
  return {parseSettings(lines), {}, true, std::move(path), spaceCutsDataDirectory(lines), std::move(writers),
          countLines(lines)};
}

}  // namespace glimvor::census
