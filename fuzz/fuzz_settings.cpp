// Any bytes as GLIMVOR.CFG, read through the in-memory platform so that the
// text-mode reading (dropped CRs, the end-of-file mark, the read limit) is
// part of every run.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "census/settings.h"
#include "fuzz_check.h"
#include "platform/memory_platform.h"
#include "platform/text_mode.h"

namespace {

using namespace glimvor;

constexpr unsigned char kNameBound = 32;       // control characters end a name
constexpr unsigned char kDirectoryBound = 33;  // and a space ends the directory too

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
  for (const char c : field) FUZZ_CHECK(static_cast<unsigned char>(c) >= bound);
  // A field is the start of its own line...
  FUZZ_CHECK(line.substr(0, field.size()) == field);
  // ...and stops early only at a character below its bound or where the line
  // itself stops.
  if (field.size() < maxLength && field.size() < line.size()) {
    FUZZ_CHECK(static_cast<unsigned char>(line[field.size()]) < bound);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string name(census::kSettingsFileName);

  platform::MemoryFileSystem files;
  files.addFile(name, raw);
  const census::SettingsRead read = census::readSettings(files);
  FUZZ_CHECK(!read.failure);
  const census::Settings& settings = read.settings;

  const std::string text = referenceTextMode(raw, census::kSettingsTextLimit);
  platform::OpenedInput opened = files.openForReading(name);
  std::string readText;
  FUZZ_CHECK(opened.file && !platform::readTextMode(*opened.file, census::kSettingsTextLimit, readText));
  FUZZ_CHECK(readText == text);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, size / 2 + 1, std::size_t{4096}}) {
    FUZZ_CHECK(piecewiseTextMode(raw, census::kSettingsTextLimit, piece) == text);
  }
  FUZZ_CHECK(census::parseSettings(text) == settings);
  // The read limit only saves work: the whole text gives the same settings.
  FUZZ_CHECK(census::parseSettings(referenceTextMode(raw, std::numeric_limits<std::size_t>::max())) == settings);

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
