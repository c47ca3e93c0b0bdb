#include "bulletin/compose.h"

#include "bulletin/age_table.h"
#include "bulletin/banners.h"

namespace glimvor::bulletin {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

LinePair signatureLine() { return {"\x1b[10C\x1b[0;30mGlimvor age bulletin", " "}; }

void BulletinPair::writeLine(const LinePair& pair) {
  ansi_ += pair.ansi;
  ansi_ += kLineBreak;
  plain_ += pair.plain;
  plain_ += kLineBreak;
}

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
