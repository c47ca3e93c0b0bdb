#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bulletin/trend.h"
#include "platform/file_system.h"

namespace glimvor::run {

// The history is an input from outside: of it only the last kHistoryReadLimit
// bytes are read, a line longer than kHistoryLineLimit is dropped, and a line
// counts only as this program's census, counted by at most
// kMaxHistoryRecords records and dated from kEarliestCensus up to the run.
inline constexpr std::uint64_t kHistoryReadLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kHistoryLineLimit = 4096;
inline constexpr std::int64_t kMaxHistoryRecords = 10'000'000;
inline constexpr std::int64_t kEarliestCensus = 315532800;  // 1980-01-01T00:00:00Z

// What the run read of a history.
struct HistoryLines {
  std::string kept;  // the lines the new file keeps, each ending in a line feed
  std::vector<bulletin::TrendPoint> usable;  // the censuses among them, in the file's order
  std::uint64_t linesKept = 0;
  std::uint64_t olderDropped = 0;  // before the last kHistoryReadLimit bytes, the one cut by that bound among them
  std::uint64_t longDropped = 0;   // longer than kHistoryLineLimit
  std::uint64_t unused = 0;        // kept, but not a census the trend may use
};

// The census a history line holds, for a run that counts at `runAt` (seconds
// since the epoch); nothing when the line is not such a census.
std::optional<bulletin::TrendPoint> censusOfLine(std::string_view line, std::int64_t runAt);

// The lines of `bytes`, the end of a history; `cutAtStart` when older bytes
// came before them, so that the first line may be the end of a longer one
// (`olderLines`, the line feeds those bytes held, are counted as dropped).
HistoryLines historyLinesOf(std::string_view bytes, bool cutAtStart, std::uint64_t olderLines, std::int64_t runAt);

// Reads the history open as `file`: its last kHistoryReadLimit bytes, the
// lines before them counted and dropped. A read error is returned as it came.
std::error_code readHistory(platform::InputFile& file, std::int64_t runAt, HistoryLines& lines);

}  // namespace glimvor::run
