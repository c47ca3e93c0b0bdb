// The bulletin's lines for any BBS name and any census: both forms within
// their bounds, the ANSI form drawing exactly the plain form on a terminal,
// and the web page's text being the plain bulletin's, which no name can break
// out of.
//
// Input layout:
//   bytes 0-39  ten little-endian 32-bit numbers, each taken % 40000, as the
//               band counts; usersRead is their sum (missing bytes read as 0)
//   the rest    the BBS name, its first 49 bytes. The settings reader never
//               lets a byte below 32 into a name, so such a byte stands for
//               itself plus 32 here.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletin/age_table.h"
#include "bulletin/banners.h"
#include "bulletin/compose.h"
#include "bulletin/line_pair.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "fuzz_check.h"
#include "platform/cp437.h"
#include "support/memory/fixed_clock.h"
#include "support/screen_model.h"

namespace {

using namespace glimvor;
using bulletin::LinePair;

constexpr std::size_t kBytesPerCount = 4;
constexpr std::size_t kCountBytes = kBytesPerCount * census::kAgeGroupCount;
constexpr unsigned kCountModulus = 40000;
constexpr std::size_t kTableWidth = 52;
// Where the two number cells of a table row start in its plain form.
constexpr std::size_t kCountCell = 29;
constexpr std::size_t kPercentCell = 42;
constexpr std::size_t kCellWidth = 9;

// Both bounds hold, and a terminal shown the ANSI form has exactly the plain
// form on its row, with the cursor right after it.
void checkLine(const LinePair& line) {
  FUZZ_CHECK(line.ansi.size() <= bulletin::kMaxAnsiLength);
  FUZZ_CHECK(line.plain.size() <= bulletin::kMaxPlainLength);
  testing::ScreenModel screen;
  screen.play(line.ansi);
  FUZZ_CHECK(screen.unknownSequences() == 0);
  FUZZ_CHECK(screen.row(1) == line.plain);
  FUZZ_CHECK(screen.cursorRow() == 1);
  FUZZ_CHECK(static_cast<std::size_t>(screen.cursorColumn()) == line.plain.size() + 1);
}

// A banner worked out from its description: the frame, each character
// followed by a double line (a space is a double line alone), centred on
// column 31 or, when too wide for that, starting in column 2 after the
// cursor sequence ESC [ 1 C; as many characters as let both forms fit.
struct ExpectedBanner {
  std::string plain;
  std::string cursorMove;  // how the ANSI form opens
  std::size_t ansiLength = 0;
};

ExpectedBanner expectedBanner(std::string_view text) {
  const std::string opening = std::string(4, platform::cp437::kHorizontal) + std::string(3, platform::cp437::kDoubleHorizontal);
  const std::string closing = std::string(2, platform::cp437::kDoubleHorizontal) + std::string(4, platform::cp437::kHorizontal);
  ExpectedBanner best;
  std::string body;
  int letters = 0;
  int spaces = 0;
  for (std::size_t k = 0;; ++k) {
    const int width = 13 + 2 * letters + spaces;
    const int offset = 30 - width / 2;
    ExpectedBanner candidate;
    candidate.plain = std::string(static_cast<std::size_t>(std::max(offset, 1)), ' ') + opening + body + closing;
    candidate.cursorMove = "\x1b[" + std::to_string(offset < 0 ? 1 : offset) + "C";
    // The opening's and closing's colour changes come to 31 characters.
    candidate.ansiLength = candidate.cursorMove.size() + 31 + static_cast<std::size_t>(12 * letters + spaces);
    if (candidate.plain.size() > bulletin::kMaxPlainLength || candidate.ansiLength > bulletin::kMaxAnsiLength) break;
    best = candidate;
    if (k == text.size()) break;
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == ' ') {
      body += platform::cp437::kDoubleHorizontal;
      ++spaces;
    } else {
      body += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      body += platform::cp437::kDoubleHorizontal;
      ++letters;
    }
  }
  return best;
}

void checkBanner(const LinePair& banner, std::string_view text) {
  checkLine(banner);
  const ExpectedBanner expected = expectedBanner(text);
  FUZZ_CHECK(banner.plain == expected.plain);
  FUZZ_CHECK(banner.ansi.starts_with(expected.cursorMove));
  FUZZ_CHECK(banner.ansi.size() == expected.ansiLength);
}

void checkAgeTable(const census::AgeCensus& census) {
  const std::vector<LinePair> lines = bulletin::ageTable(census);
  FUZZ_CHECK(lines.size() == bulletin::kAgeTableLineCount);
  for (const LinePair& line : lines) {
    checkLine(line);
    FUZZ_CHECK(line.plain.size() == kTableWidth);
  }

  int shownTotal = 0;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    const std::int32_t count = census.bandCount[band];
    const int percent = bulletin::percentOf(count, census.usersRead);
    FUZZ_CHECK(percent >= 0 && percent <= 100);
    if (census.usersRead == 0) {
      FUZZ_CHECK(percent == 0);
    } else {
      // Two float roundings move the share by far less than the 0.5 that
      // the final rounding may add.
      const double exact = 100.0 * count / census.usersRead;
      FUZZ_CHECK(std::fabs(percent - exact) <= 0.5 + 1e-4);
    }
    const std::string& row = lines[3 + band].plain;
    FUZZ_CHECK(row.substr(kCountCell, kCellWidth) == bulletin::formatNumberCell(count));
    FUZZ_CHECK(row.substr(kPercentCell, kCellWidth) == bulletin::formatNumberCell(percent));
    shownTotal += percent;
  }
  // Each shown percent is at most half a percent off, so the total is near 100.
  if (census.usersRead > 0) FUZZ_CHECK(shownTotal >= 95 && shownTotal <= 105);
  const std::string& totals = lines[14].plain;
  FUZZ_CHECK(totals.substr(kCountCell, kCellWidth) == bulletin::formatNumberCell(census.usersRead));
  FUZZ_CHECK(totals.substr(kPercentCell, kCellWidth) == bulletin::formatNumberCell(shownTotal));
}

}  // namespace

// The page's <pre> as a browser reads its text: the tags dropped, the four
// references decoded, the line break after the opening tag left out.
std::string preText(const std::string& page) {
  const std::string open = "<pre class=\"bulletin\" aria-describedby=\"figures\">\n";
  const std::size_t start = page.find(open);
  FUZZ_CHECK(start != std::string::npos);
  const std::size_t end = page.find("</pre>", start);
  FUZZ_CHECK(end != std::string::npos);
  std::string text;
  for (std::size_t at = start + open.size(); at < end;) {
    if (page[at] == '<') {
      at = page.find('>', at) + 1;
      continue;
    }
    bool decoded = false;
    for (const auto& [reference, character] : {std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'},
                                               std::pair{"&amp;", '&'}}) {
      if (page.compare(at, std::string_view(reference).size(), reference) == 0) {
        text += character;
        at += std::string_view(reference).size();
        decoded = true;
        break;
      }
    }
    if (!decoded) text += page[at++];
  }
  return text;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void checkWebPage(const std::string& name, const census::AgeCensus& census) {
  const census::Settings settings{name, "", ""};
  const bulletin::BulletinPair bulletins = bulletin::composeBulletins(settings, census);
  const std::string page = bulletin::webPage(bulletins, settings, census, platform::FixedClock::timeIn(1995));
  FUZZ_CHECK(preText(page) == platform::cp437::utf8FromCp437(bulletins.plain()));
  // The name's own markup characters never stand as markup: every tag stands
  // as often as on the page of a name without any.
  const census::Settings plain{name.empty() ? "" : "A", "", ""};
  const std::string plainPage = bulletin::webPage(bulletin::composeBulletins(plain, census), plain, census,
                                                  platform::FixedClock::timeIn(1995));
  for (const std::string_view tag : {"<title>", "</title>", "<pre", "</pre>", "<h1>", "<desc>", "<svg", "<time"}) {
    FUZZ_CHECK(occurrences(page, tag) == occurrences(plainPage, tag));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  census::AgeCensus census;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kBytesPerCount; ++i) {
      const std::size_t at = kBytesPerCount * band + i;
      if (at < size) value |= static_cast<std::uint32_t>(data[at]) << (8 * i);
    }
    census.bandCount[band] = static_cast<std::int32_t>(value % kCountModulus);
    census.usersRead += census.bandCount[band];
  }

  std::string name;
  for (std::size_t i = kCountBytes; i < size && name.size() < census::kMaxFieldLength; ++i) {
    name += static_cast<char>(data[i] < 32 ? data[i] + 32 : data[i]);
  }

  checkBanner(bulletin::nameBanner(name), name);
  checkBanner(bulletin::titleBanner(), "GLIM VOR");
  checkAgeTable(census);
  checkWebPage(name, census);
  return 0;
}
