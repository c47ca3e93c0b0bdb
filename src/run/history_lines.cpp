#include "run/history_lines.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "run/census_json.h"

namespace glimvor::run {

std::optional<bulletin::TrendPoint> censusOfLine(std::string_view line, std::int64_t runAt) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto format = object.find("format");
  const auto records = object.find("records");
  const auto countedAt = object.find("counted_at");
  if (format == object.end() || !format->is_number_integer() || *format != kCensusJsonFormat) return std::nullopt;
  if (records == object.end() || !records->is_number_integer()) return std::nullopt;
  if (countedAt == object.end() || !countedAt->is_string()) return std::nullopt;
  // Unsigned or signed, a number past the bound is refused before it is converted.
  if (records->is_number_unsigned() ? records->get<std::uint64_t>() > kMaxHistoryRecords
                                    : records->get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  const std::int64_t count = records->get<std::int64_t>();
  if (count > kMaxHistoryRecords) return std::nullopt;
  const std::optional<platform::LocalTime> when = platform::parseRfc3339(countedAt->get_ref<const std::string&>());
  if (!when) return std::nullopt;
  const std::int64_t instant = platform::unixSeconds(*when);
  if (instant < kEarliestCensus || instant > runAt) return std::nullopt;
  return bulletin::TrendPoint{*when, count};
}

HistoryLines historyLinesOf(std::string_view bytes, bool cutAtStart, std::uint64_t olderLines, std::int64_t runAt) {
  HistoryLines lines;
  lines.olderDropped = olderLines;
  lines.kept.reserve(bytes.size() + 1);
  bool first = true;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (std::exchange(first, false) && cutAtStart) {
      ++lines.olderDropped;
    } else if (line.size() > kHistoryLineLimit) {
      ++lines.longDropped;
    } else {
      lines.kept.append(line).push_back('\n');
      ++lines.linesKept;
      if (std::optional<bulletin::TrendPoint> point = censusOfLine(line, runAt)) {
        lines.usable.push_back(*point);
      } else {
        ++lines.unused;
      }
    }
  }
  return lines;
}

std::error_code readHistory(platform::InputFile& file, std::int64_t runAt, HistoryLines& lines) {
  const std::uint64_t size = file.sizeAtOpen();
  const std::uint64_t skip = size > kHistoryReadLimit ? size - kHistoryReadLimit : 0;
  // What comes before the bound is read only to count its lines.
  std::array<unsigned char, 65536> scratch{};
  std::uint64_t olderLines = 0;
  bool cut = false;
  for (std::uint64_t left = skip; left > 0;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, scratch.size()));
    const platform::ReadResult got = file.read(std::span(scratch).first(wanted));
    olderLines += static_cast<std::uint64_t>(std::count(scratch.begin(), scratch.begin() + got.bytes, '\n'));
    if (got.error) return got.error;
    if (got.bytes == 0) break;
    cut = scratch[got.bytes - 1] != '\n';
    left -= got.bytes;
  }
  std::string tail(static_cast<std::size_t>(size - skip), '\0');
  std::size_t filled = 0;
  while (filled < tail.size()) {
    const platform::ReadResult got =
        file.read(std::span(reinterpret_cast<unsigned char*>(tail.data()) + filled, tail.size() - filled));
    if (got.error) return got.error;
    if (got.bytes == 0) break;
    filled += got.bytes;
  }
  tail.resize(filled);
  lines = historyLinesOf(tail, cut, olderLines, runAt);
  return {};
}

}  // namespace glimvor::run
