/*
 * Assembles both bulletin texts in memory, passing every line through writeLine so that the two
 * forms stay level line for line.
 */
#include "bulletin/compose.h"

#include "bulletin/age_table.h"
#include "bulletin/banners.h"
#include "platform/ansi.h"
#include "bulletin/layout.h"

namespace glimvor::bulletin {

// Black on the callers' black: there for whoever looks at the file, unseen on screen.
LinePair signatureLine() {
  // Takes the margin's ANSI form alone; the plain side stays one space wide.
  return {leftMargin().ansi + std::string(platform::ansi::kResetAndBlack) + std::string(kSignatureText), " "};
}

void BulletinPair::writeLine(const LinePair& pair) {
  ansi_ += pair.ansi;
  ansi_ += kLineBreak;
  plain_ += pair.plain;
  plain_ += kLineBreak;
}

// Four lines are written here directly, so ageTable must supply sixteen to reach
// kBulletinLineCount.
BulletinPair composeBulletins(const census::Settings& settings, const census::AgeCensus& census) {
  BulletinPair bulletins;
  bulletins.writeLine(titleBanner());
  bulletins.writeLine({});
  bulletins.writeLine(nameBanner(settings.bbsName));
  for (const LinePair& line : ageTable(census)) bulletins.writeLine(line);
  bulletins.writeLine(signatureLine());
  return bulletins;
}

}  // namespace glimvor::bulletin
