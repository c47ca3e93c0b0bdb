#include "run/history_lines.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "run/census_json.h"

namespace glimvor::run {

namespace {

using Json = nlohmann::json;

// The three fields a census line is judged by, taken from its top level as
// the line is parsed, without building the rest of it: a history of 16 MB is
// read at every run.
class CensusFields final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::int64_t> format;
  std::optional<std::int64_t> records;  // only integers from 0 up, at most kMaxHistoryRecords + 1
  std::optional<std::string> countedAt;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t number) override { return integer(number); }
  bool number_unsigned(number_unsigned_t number) override {
    return integer(static_cast<std::int64_t>(std::min<number_unsigned_t>(number, kMaxHistoryRecords + 1)));
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    const bool kept = value();
    if (atTop() && key_ == "counted_at") countedAt = std::move(text);
    return kept;
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool atTop() const { return depth_ == 1; }
  // Anything else under one of the three names is not what a census holds there.
  bool value() {
    if (atTop()) forget();
    return depth_ > 0;
  }
  bool integer(std::int64_t number) {
    if (!atTop()) return depth_ > 0;
    forget();
    if (key_ == "format") format = number;
    if (key_ == "records" && number >= 0) records = number;
    return true;
  }
  void forget() {
    if (key_ == "format") format.reset();
    if (key_ == "records") records.reset();
    if (key_ == "counted_at") countedAt.reset();
  }
  // Only an object at the top; what lies below it is skipped.
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;
    if (atTop()) forget();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  string_t key_;
};

}  // namespace

std::optional<bulletin::TrendPoint> censusOfLine(std::string_view line, std::int64_t runAt) {
  CensusFields fields;
  if (!Json::sax_parse(line, &fields, Json::input_format_t::json, true)) return std::nullopt;
  if (fields.format != kCensusJsonFormat || !fields.records || *fields.records > kMaxHistoryRecords ||
      !fields.countedAt) {
    return std::nullopt;
  }
  const std::optional<platform::LocalTime> when = platform::parseRfc3339(*fields.countedAt);
  if (!when) return std::nullopt;
  const std::int64_t instant = platform::unixSeconds(*when);
  if (instant < kEarliestCensus || instant > runAt) return std::nullopt;
  return bulletin::TrendPoint{*when, *fields.records};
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
