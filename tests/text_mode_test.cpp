/*
 * Checks appendTextMode on single pieces and on one text fed in several: carriage returns go, byte
 * 0x1A ends the text, and the result tells whether more input is wanted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_mode.h"

namespace glimvor::platform {
namespace {

TEST(TextMode, DropsCarriageReturnsAndStopsAtTheMark) {
  struct Case {
    std::string raw;
    // Counts kept characters only: with limit 2, "a\r\r\rbcd" still gives "ab".
    std::size_t limit;
    std::string text;
    bool more;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", 100, "a\nb\n", true},
      {"\r\r\ra\rb", 100, "ab", true},
      {"one\n\x1Atwo\n", 100, "one\n", false},
      {"\x1A", 100, "", false},
      {"abcdef", 4, "abcd", false},
      {"a\r\r\rbcd", 2, "ab", false},
      {std::string("a\0b", 3), 100, std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string text;
    EXPECT_EQ(appendTextMode(text, c.raw, c.limit), c.more);
    EXPECT_EQ(text, c.text);
  }
}

TEST(TextMode, PiecesJoinAsOneText) {
  std::string text;
  EXPECT_TRUE(appendTextMode(text, "ab\r", 100));
  EXPECT_TRUE(appendTextMode(text, "\ncd", 100));
  // The literal is split so that f is not read as another hex digit.
  EXPECT_FALSE(appendTextMode(text, "e\x1A" "f", 100));
  EXPECT_EQ(text, "ab\ncde");
}

}  // namespace
}  // namespace glimvor::platform
