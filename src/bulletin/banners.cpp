#include "bulletin/banners.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/ansi.h"
#include "platform/cp437.h"

namespace glimvor::bulletin {
namespace {

using namespace platform::cp437;

// One banner's colours. The frame's first and last two line characters are
// drawn without the bright attribute, everything between them with it.
struct BannerColours {
  std::string_view normalFrame;  // resets the attributes, then the frame colour
  std::string_view brightFrame;  // the frame colour alone, keeping bright
  std::string_view letter;       // the letter colour alone, keeping bright
};

constexpr BannerColours kNameColours{platform::ansi::kResetAndBlue, platform::ansi::kBlue,
                                     platform::ansi::kCyan};
constexpr BannerColours kTitleColours{platform::ansi::kResetAndRed, platform::ansi::kRed,
                                      platform::ansi::kYellow};
constexpr std::string_view kTitleText = "GLIM VOR";

constexpr int kOpeningWidth = 7;
constexpr int kClosingWidth = 6;
// Half of a banner's columns (rounded down) stand left of this many columns.
constexpr int kCentreColumn = 30;

// A banner without its closing frame and its placement, and its width so far.
struct BannerBody {
  LinePair line;
  int width = 0;
};

BannerBody opening(const BannerColours& colours) {
  const std::string normalPair(2, kHorizontal);
  const std::string brightPart = normalPair + std::string(3, kDoubleHorizontal);
  BannerBody body;
  append(body.line, std::string(colours.normalFrame) + normalPair + std::string(platform::ansi::kBright) + brightPart,
         normalPair + brightPart);
  body.width = kOpeningWidth;
  return body;
}

// Only "a" to "z" have capitals here; every other byte is drawn as it is.
char capital(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 'a' || byte > 'z') return c;
  return static_cast<char>(byte - 'a' + 'A');
}

// A space is a gap in the letters: one double line alone.
void addCharacter(BannerBody& body, char c, const BannerColours& colours) {
  const std::string afterLetter(1, kDoubleHorizontal);
  if (c == ' ') {
    append(body.line, afterLetter, afterLetter);
    body.width += 1;
    return;
  }
  const std::string letter(1, capital(c));
  append(body.line, std::string(colours.letter) + letter + std::string(colours.brightFrame) + afterLetter,
         letter + afterLetter);
  body.width += 2;
}

// Both forms of a banner too wide to centre start in column 2. An offset of 0
// needs no such care: terminals take "\e[0C" as one column, just like the
// plain form's single space.
LinePair placed(const LinePair& body, int width) {
  const int offset = kCentreColumn - width / 2;
  const int cursorColumns = offset < 0 ? 1 : offset;
  const auto margin = static_cast<std::size_t>(std::max(offset, 1));
  LinePair banner{platform::ansi::cursorForward(cursorColumns), std::string(margin, ' ')};
  append(banner, body.ansi, body.plain);
  return banner;
}

LinePair finish(BannerBody body, const BannerColours& colours) {
  const std::string normalPair(2, kHorizontal);
  const std::string brightPart = std::string(2, kDoubleHorizontal) + normalPair;
  append(body.line, brightPart + std::string(colours.normalFrame) + normalPair, brightPart + normalPair);
  return placed(body.line, body.width + kClosingWidth);
}

// A longer text never gives a shorter form, so the first character that
// does not fit ends the text.
LinePair buildBanner(std::string_view text, const BannerColours& colours) {
  BannerBody body = opening(colours);
  LinePair banner = finish(body, colours);
  for (const char c : text) {
    addCharacter(body, c, colours);
    LinePair longer = finish(body, colours);
    if (!fitsBounds(longer)) break;
    banner = std::move(longer);
  }
  return banner;
}

}  // namespace

LinePair titleBanner() { return buildBanner(kTitleText, kTitleColours); }

LinePair nameBanner(std::string_view bbsName) { return buildBanner(bbsName, kNameColours); }

}  // namespace glimvor::bulletin
