/*
 * Reads the history, one JSON census to a line, and sorts its lines into those to keep and, among
 * them, those the trend can use. readHistory limits how much of the file's end is taken,
 * historyLinesOf splits that into lines, and censusOfLine judges each with a CensusReader, which
 * checks the JSON of the line but stores just three fields. Being unusable does not cost a line
 * its place: it is kept and counted as unused. Lines are dropped for their length or for starting
 * before the part that is read.
 */
#include "run/history_lines.h"

#include <algorithm>
#include <array>

#include "run/census_json.h"

namespace glimvor::run {

namespace {

// What a census line is judged by: its top-level "format", "records" (an
// integer from 0 up, held at kMaxHistoryRecords + 1 past it) and
// "counted_at" (a string of ASCII, its escapes read), the last of each name.
struct CensusFields {
  // A field is unset when its name is absent and also when its last value is of the wrong kind,
  // such as "records": "5".
  std::optional<std::int64_t> format;
  std::optional<std::int64_t> records;
  std::optional<std::string> countedAt;
};

// A strict reader of one JSON text (RFC 8259, UTF-8, a byte order mark
// allowed first) that keeps only CensusFields: a history of 16 MB is read at
// every run, and a general parser builds every string it meets.
class CensusReader {
 public:
  explicit CensusReader(std::string_view text) : text_(text) {
    // Skipped here only: skipSpace does not accept the mark, so a second one makes the text
    // invalid.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  // The fields, or nothing when the text is not one JSON object.
  std::optional<CensusFields> read() {
    skipSpace();
    // Depth 0 belongs to the top object itself; object() hands depth 1 on to its members.
    if (peek() != '{' || !value(0, {}) ) return std::nullopt;
    skipSpace();
    // Only white space may follow the object, so "{} {}" is refused.
    if (at_ != text_.size()) return std::nullopt;
    return fields_;
  }

 private:
  // A byte comes back as 0 to 255 and the end as -1, so the end equals no character and needs no
  // test of its own in the callers.
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // One value; `depth` 1 is the top object's members, whose `name` counts.
  bool value(int depth, std::string_view name) {
    const bool counts = depth == 1;
    // Forgetting comes before reading, so a later duplicate wins even when its value cannot be
    // kept: {"records":5,"records":null} leaves records unset.
    if (counts) forget(name);
    switch (peek()) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        std::string text;
        if (!string(counts && name == "counted_at" ? &text : nullptr)) return false;
        if (counts && name == "counted_at") fields_.countedAt = std::move(text);
        return true;
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // The "-" matches neither kept name, so a nested number is checked but not stored.
      default: return number(counts ? name : std::string_view("-"));
    }
  }

  void forget(std::string_view name) {
    if (name == "format") fields_.format.reset();
    if (name == "records") fields_.records.reset();
    if (name == "counted_at") fields_.countedAt.reset();
  }

  // The caller has already seen the opening brace, so it is stepped over unchecked; array() and
  // string() rely on the same.
  bool object(int depth) {
    ++at_;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      std::string name;
      // Names are built only for the top object; deeper ones are checked and left empty. After a
      // comma this test also refuses a closing brace, as in {"a":1,}.
      if (peek() != '"' || !string(depth == 1 ? &name : nullptr)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!value(depth, name)) return false;
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  bool array(int depth) {
    ++at_;
    skipSpace();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth, {})) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  bool literal(std::string_view word) {
    // Near the end substr gives a shorter view, which compares unequal. Letters after the word, as
    // in "trueish", are refused by the caller, which expects a comma or a closing bracket.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; a whole number under the
  // name "format" or "records" is kept.
  bool number(std::string_view name) {
    const bool negative = take('-');
    const std::size_t first = at_;
    std::int64_t whole = 0;
    while (peek() >= '0' && peek() <= '9') {
      // Held down at every digit, so the value stops growing however long the number is; one past
      // the limit is enough for censusOfLine to refuse it.
      whole = std::min<std::int64_t>(whole * 10 + (peek() - '0'), kMaxHistoryRecords + 1);
      ++at_;
    }
    // Refuses a number without digits, which is also how any stray character met by value() ends,
    // and a leading zero: "0" passes, "01" does not.
    if (at_ == first || (text_[first] == '0' && at_ - first > 1)) return false;
    bool integer = true;
    if (take('.')) {
      integer = false;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      integer = false;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    // Valid JSON, but not a count: 5.0, 1e3 and -5 leave the field unset without making the line
    // invalid. -0 is taken as 0.
    if (!integer || (negative && whole != 0)) return true;
    if (name == "format") fields_.format = whole;
    if (name == "records") fields_.records = whole;
    return true;
  }

  bool digits() {
    const std::size_t first = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    return at_ > first;
  }

  // A string, into `out` when given: escapes read, and a character past
  // ASCII kept as a byte no date holds.
  bool string(std::string* out) {
    ++at_;
    for (;;) {
      const int c = peek();
      if (c < 0x20) return false;  // the end, or a control character
      ++at_;
      if (c == '"') return true;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!restOfUtf8(c)) return false;
        if (out != nullptr) out->push_back('\x80');
      } else if (out != nullptr) {
        out->push_back(static_cast<char>(c));
      }
    }
  }

  bool escape(std::string* out) {
    const int c = peek();
    // May step past the end of the text. c is then -1, the default case refuses it, and the false
    // return ends the reading before at_ is used again.
    ++at_;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': return unicodeEscape(out);
      default: return false;
    }
    if (out != nullptr) out->push_back(plain);
    return true;
  }

  std::optional<unsigned> hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      ++at_;
      if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  // \uXXXX, a high surrogate only with its low one after it.
  bool unicodeEscape(std::string* out) {
    const std::optional<unsigned> unit = hex4();
    // A low surrogate may not come first; it is accepted only in the second half of a pair, below.
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (!take('\\') || !take('u')) return false;
      const std::optional<unsigned> low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    }
    if (out != nullptr) out->push_back(*unit < 0x80 ? static_cast<char>(*unit) : '\x80');
    return true;
  }

  // The bytes after `lead` of one well-formed UTF-8 character (no overlong
  // form, no surrogate, nothing past U+10FFFF).
  bool restOfUtf8(int lead) {
    int more = 0;
    // The range allowed for the next byte. Only the first byte after the lead is ever narrowed: E0
    // 80 80 is overlong and fails as 80 is below A0, and ED A0 80 would be the surrogate U+D800.
    // At the end of the text peek() gives -1, which is below any range.
    int low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (int i = 0; i < more; ++i) {
      const int c = peek();
      if (c < low || c > high) return false;
      ++at_;
      low = 0x80;
      high = 0xBF;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  CensusFields fields_;
};

}  // namespace

std::optional<bulletin::TrendPoint> censusOfLine(std::string_view line, std::int64_t runAt) {
  const std::optional<CensusFields> fields = CensusReader(line).read();
  // An unset format compares unequal to the number, so a line without one is refused by the same
  // test.
  if (!fields || fields->format != kCensusJsonFormat || !fields->records || *fields->records > kMaxHistoryRecords ||
      !fields->countedAt) {
    return std::nullopt;
  }
  const std::optional<platform::LocalTime> when = platform::parseRfc3339(*fields->countedAt);
  if (!when) return std::nullopt;
  const std::int64_t instant = platform::unixSeconds(*when);
  // Both bounds are themselves allowed. The comparison is between instants, so the UTC offsets
  // written in the lines do not affect it.
  if (instant < kEarliestCensus || instant > runAt) return std::nullopt;
  return bulletin::TrendPoint{*when, *fields->records};
}

HistoryLines historyLinesOf(std::string_view bytes, bool cutAtStart, std::uint64_t olderLines, std::int64_t runAt) {
  HistoryLines lines;
  lines.olderDropped = olderLines;
  // The extra byte is for the line feed that the last line may lack and is given below.
  lines.kept.reserve(bytes.size() + 1);
  bool first = true;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    // Capped because removing more than the view holds is undefined. With "ab\ncd" the first round
    // removes 3 bytes; the second finds no line feed, takes "cd" and removes 2, not 3.
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    // The exchange must stay on the left of the &&, so that `first` is cleared by the first line
    // whether or not it is cut.
    if (std::exchange(first, false) && cutAtStart) {
      // The line feed of the cut line lies in this part, so olderLines has not counted it yet.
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

// Reads on from where the file stands, so it must be handed over at its start. The size at opening
// sets the bounds, and bytes added later are not read.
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
    // The last block read decides: a skipped part that ends in a line feed leaves the tail
    // starting on a whole line.
    cut = scratch[got.bytes - 1] != '\n';
    left -= got.bytes;
  }
  std::string tail(static_cast<std::size_t>(size - skip), '\0');
  std::size_t filled = 0;
  // One read may bring less than was asked for, so reading goes on until the tail is full or the
  // file ends.
  while (filled < tail.size()) {
    const platform::ReadResult got =
        file.read(std::span(reinterpret_cast<unsigned char*>(tail.data()) + filled, tail.size() - filled));
    if (got.error) return got.error;
    if (got.bytes == 0) break;
    filled += got.bytes;
  }
  // A file that became shorter since it was opened leaves the tail partly unfilled; without this
  // the null bytes would be kept as history.
  tail.resize(filled);
  // `lines` is assigned only here, so a read error leaves the caller's value as it was.
  lines = historyLinesOf(tail, cut, olderLines, runAt);
  return {};
}

}  // namespace glimvor::run
