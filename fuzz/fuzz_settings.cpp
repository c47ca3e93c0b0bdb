// Any bytes as GLIMVOR.CFG, read through the in-memory platform so that the
// text-mode reading (dropped CRs, the end-of-file mark, the read limit) is
// part of every run.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "census/config_text.h"
#include "census/settings.h"
#include "fuzz_check.h"
#include "platform/text_mode.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"

namespace {

using namespace glimvor;

constexpr unsigned char kNameBound = 32;       // control characters end a name
constexpr unsigned char kDirectoryBound = 33;  // and a space ends the directory too
constexpr unsigned char kDelete = 127;         // as DEL ends both

// DOS text mode spelt out the slow way, to hold the reader against.
std::string referenceTextMode(std::string_view raw, std::size_t limit) {
  std::string text;
  for (const char c : raw) {
    if (c == platform::kEndOfFileMark || text.size() >= limit) break;
    if (c != '\r') text += c;
  }
  return text;
}

// The file handed over in pieces of `piece` bytes, the way the disk reader
// calls appendTextMode; where the pieces are cut must not matter.
std::string piecewiseTextMode(std::string_view raw, std::size_t limit, std::size_t piece) {
  std::string text;
  while (!raw.empty()) {
    const std::string_view next = raw.substr(0, piece);
    raw.remove_prefix(next.size());
    if (!platform::appendTextMode(text, next, limit)) break;
  }
  return text;
}

// The first three lines of `text` as the settings reader takes them: up to
// and including a line feed, but never more than kMaxLineLength characters.
std::vector<std::string_view> firstThreeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (int i = 0; i < 3; ++i) {
    std::size_t length = 0;
    while (length < text.size() && length < census::kMaxLineLength) {
      if (text[length++] == '\n') break;
    }
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

void checkField(const std::string& field, std::string_view line, unsigned char bound, std::size_t maxLength) {
  FUZZ_CHECK(field.size() <= maxLength);
  for (const char c : field) FUZZ_CHECK(static_cast<unsigned char>(c) >= bound && c != kDelete);
  // A field is the start of its own line...
  FUZZ_CHECK(line.substr(0, field.size()) == field);
  // ...and stops early only at a character below its bound or where the line
  // itself stops.
  if (field.size() < maxLength && field.size() < line.size()) {
    const auto next = static_cast<unsigned char>(line[field.size()]);
    FUZZ_CHECK(next < bound || next == kDelete);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string name(census::kSettingsFileName);

  platform::MemoryFileSystem files;
  files.addFile(name, raw);
  const platform::FixedClock clock(2026);
  const census::SettingsRead read = census::readSettings(files, clock);
  // Room for the three lines in UTF-8, as the reader takes it.
  constexpr std::size_t kLimit = census::kSettingsTextLimit * census::kMaxUtf8Bytes;
  const std::string bytes = referenceTextMode(raw, kLimit);
  const census::ConfigurationText decoded = census::configurationText(bytes, bytes.size() >= kLimit);
  if (decoded.utf16) {
    FUZZ_CHECK(read.failure.kind == census::InputFailure::Kind::Utf16);
    return 0;
  }
  FUZZ_CHECK(!read.failure);
  const census::Settings& settings = read.settings;
  // Code page 437 text is never longer than the bytes it came from.
  FUZZ_CHECK(decoded.text.size() <= bytes.size());

  platform::OpenedInput opened = files.openForReading(name, {});
  std::string readText;
  FUZZ_CHECK(opened.file && !platform::readTextMode(*opened.file, kLimit, readText));
  FUZZ_CHECK(readText == bytes);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, size / 2 + 1, std::size_t{4096}}) {
    FUZZ_CHECK(piecewiseTextMode(raw, kLimit, piece) == bytes);
  }
  const std::string text = decoded.text.substr(0, census::kSettingsTextLimit);
  FUZZ_CHECK(census::parseSettings(text) == settings);
  // The read limit only saves work: where the whole file was read, all of its
  // text gives the same settings.
  if (bytes.size() < kLimit) FUZZ_CHECK(census::parseSettings(decoded.text) == settings);

  const std::vector<std::string_view> lines = firstThreeLines(text);
  checkField(settings.bbsName, lines[0], kNameBound, census::kMaxFieldLength);
  checkField(settings.sysopName, lines[1], kNameBound, census::kMaxFieldLength);
  // The data directory is never cut: only a character below its bound ends it.
  checkField(settings.dataDirectory, lines[2], kDirectoryBound, census::kMaxLineLength + 1);
  FUZZ_CHECK(settings.dataDirectory.find(' ') == std::string::npos);

  // The configuration is only ever read.
  FUZZ_CHECK(files.contents(name) == raw);
  FUZZ_CHECK(files.allNames().size() == 1);
  return 0;
}
