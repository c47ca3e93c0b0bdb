// Any bytes as a history, read through the in-memory platform as a run reads
// it: every line is kept, dropped as too long or counted as unused, a line is
// a census exactly when a plain parse of the whole line says so, and the
// trend drawn from what was read holds nothing but what the program writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bulletin/trend.h"
#include "fuzz_check.h"
#include "run/census_json.h"
#include "run/history_lines.h"
#include "support/memory/file_system.h"

namespace {

using namespace glimvor;

// 04:15 on 2 January 2027, UTC+01:00: the run that reads the history.
const platform::LocalTime kRun{2027, 1, 2, 4, 15, 0, 60};

// The census a line holds, judged the slow way: the whole line parsed by a
// general JSON parser.
std::optional<std::int64_t> referenceRecords(std::string_view line, std::int64_t runAt) {
  // The parser stops at a NUL byte as at the end; a text that holds one is no JSON text.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto format = object.find("format");
  const auto records = object.find("records");
  const auto countedAt = object.find("counted_at");
  if (format == object.end() || !format->is_number_integer() || *format != run::kCensusJsonFormat) return std::nullopt;
  if (records == object.end() || !records->is_number_integer() || countedAt == object.end() ||
      !countedAt->is_string()) {
    return std::nullopt;
  }
  if (records->is_number_unsigned() ? records->get<std::uint64_t>() > run::kMaxHistoryRecords
                                    : records->get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  const std::optional<platform::LocalTime> when = platform::parseRfc3339(countedAt->get<std::string>());
  if (!when) return std::nullopt;
  const std::int64_t instant = platform::unixSeconds(*when);
  if (instant < run::kEarliestCensus || instant > runAt) return std::nullopt;
  return records->get<std::int64_t>();
}

std::vector<std::string_view> linesOf(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::int64_t runAt = platform::unixSeconds(kRun);
  platform::MemoryFileSystem files;
  files.addFile("AGES.JSONL", raw);
  platform::OpenedInput opened = files.openForReading("AGES.JSONL", {});
  FUZZ_CHECK(!opened.problem);
  run::HistoryLines lines;
  FUZZ_CHECK(!run::readHistory(*opened.file, runAt, lines));

  // Within the bound, nothing is dropped as older; each line is kept or too long.
  const std::vector<std::string_view> given = linesOf(raw);
  FUZZ_CHECK(lines.olderDropped == 0);
  FUZZ_CHECK(lines.linesKept + lines.longDropped == given.size());
  FUZZ_CHECK(lines.usable.size() + lines.unused == lines.linesKept);
  std::string kept;
  std::vector<std::int64_t> expected;
  for (const std::string_view line : given) {
    if (line.size() > run::kHistoryLineLimit) continue;
    kept.append(line).push_back('\n');
    if (const std::optional<std::int64_t> records = referenceRecords(line, runAt)) expected.push_back(*records);
  }
  FUZZ_CHECK(lines.kept == kept);
  FUZZ_CHECK(lines.usable.size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) FUZZ_CHECK(lines.usable[i].records == expected[i]);

  // The trend: printable ASCII, its markup always the same few tags.
  std::vector<bulletin::TrendPoint> points = lines.usable;
  points.push_back({kRun, 1});
  const std::string figure = bulletin::trendFigure(points);
  for (const char c : figure) FUZZ_CHECK(c == '\n' || (c >= 0x20 && c < 0x7f));
  const auto tags = static_cast<std::size_t>(std::count(figure.begin(), figure.end(), '<'));
  FUZZ_CHECK(points.size() < 2 ? tags == 2 : tags == 18);
  FUZZ_CHECK(figure.find("<script") == std::string::npos);
  return 0;
}
