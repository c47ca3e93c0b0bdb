/*
 * Checks the table that maps code page 437 bytes to Unicode, and the conversion of whole texts to
 * UTF-8. The first test reads the table itself: printable ASCII, the frame characters and the
 * absence of duplicates. The second converts chosen texts, then one string of all 256 byte values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace glimvor::platform {
namespace {

// The bulletins' frame, drawn in these bytes.


TEST(Cp437Unicode, TheTableKeepsAsciiAndDrawsTheFrameWithBoxDrawingCharacters) {
  // Stops before 0x7f, which is a drawn character here: the conversion cases below expect U+2302
  // for it.
  for (unsigned byte = 0x20; byte < 0x7f; ++byte) EXPECT_EQ(cp437::kUnicodeOf[byte], byte) << byte;
  const std::vector<std::pair<char, char16_t>> frame = {
      {cp437::kHorizontal, 0x2500},  {cp437::kDoubleHorizontal, 0x2550},  {cp437::kVertical, 0x2502},
      {cp437::kDownRight, 0x250C},   {cp437::kDownHorizontal, 0x252C},    {cp437::kDownLeft, 0x2510},
      {cp437::kVerticalRight, 0x251C}, {cp437::kVerticalHorizontal, 0x253C}, {cp437::kVerticalLeft, 0x2524},
      {cp437::kUpRight, 0x2514},     {cp437::kUpHorizontal, 0x2534},      {cp437::kUpLeft, 0x2518},
  };
  for (const auto& [byte, unicode] : frame) {
    // Where char is signed, 0xC4 would be index -60 without the cast.
    EXPECT_EQ(cp437::kUnicodeOf[static_cast<unsigned char>(byte)], unicode) << int(static_cast<unsigned char>(byte));
  }
  // Read backwards, every character names one byte.
  const std::set<char16_t> distinct(cp437::kUnicodeOf.begin(), cp437::kUnicodeOf.end());
  EXPECT_EQ(distinct.size(), 256u);
}

TEST(Cp437Unicode, TextComesOutAsUtf8WithLineFeedsAndNoOtherControlCharacter) {
  // A carriage return is dropped only before a line feed. The explicit length 4 keeps the leading
  // zero byte, which would otherwise end the string at once; it comes out as a space.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"\xDA\xC4\xBF\r\n", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n"},
      {"a\nb\r\n", "a\nb\n"},
      {"\x1b[2J", "\xE2\x86\x90[2J"},  // the escape byte is an arrow, so no sequence survives
      {"\r", "\xE2\x99\xAA"},           // a carriage return alone is its glyph
      {std::string("\0\x7f\x9b\xFF", 4), " \xE2\x8C\x82\xC2\xA2\xC2\xA0"},
      {"\x82t\xE9", "\xC3\xA9t\xCE\x98"},
  };
  for (const auto& [cp437Text, utf8] : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(cp437::utf8FromCp437(cp437Text), utf8);
  }
  std::string everyByte;
  // In ascending order 0x0D is followed by 0x0E, so the carriage return stands alone and must
  // become its glyph.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string converted = cp437::utf8FromCp437(everyByte);
  for (const char c : converted) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << int(byte);
  }
}

}  // namespace
}  // namespace glimvor::platform
