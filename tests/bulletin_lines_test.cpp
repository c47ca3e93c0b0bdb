/*
 * Checks the bulletin's lines, meaning the age table and the banners, each as a LinePair holding
 * an ANSI form and a plain form. Expected text is an ASCII picture that draw() turns into code
 * page 437, compared byte for byte; makeCensus() supplies the censuses. The last tests need no
 * pictures: they play the ANSI form on a ScreenModel and require the row it leaves to equal the
 * plain form. PrintTo() must stay outside the unnamed namespace, or GoogleTest's
 * argument-dependent lookup would not find it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/age_table.h"
#include "bulletin/banners.h"
#include "platform/cp437.h"
#include "bulletin/line_pair.h"
#include "census/user_file.h"
#include "support/screen_model.h"

namespace glimvor::bulletin {

// Shows both forms with their escapes when an expectation fails.
void PrintTo(const LinePair& line, std::ostream* os) {
  *os << "{ansi " << ::testing::PrintToString(line.ansi) << ", plain " << ::testing::PrintToString(line.plain)
      << "}";
}

namespace {

using namespace platform::cp437;

// Expected lines are drawn in ASCII and turned into code page 437 here:
// '-' light line, '=' double line, '|' bar, and the corners and tees
//   { ~ }   top
//   < + >   middle
//   ( * )   bottom
// Every other character stands for itself.
std::string draw(std::string_view picture) {
  // Escapes such as \x1b[0;34m pass through unchanged, since none of their characters is a picture
  // character. A real '-' cannot be expected this way, so a number cell like -42 has to be
  // compared without draw().
  std::string text;
  for (const char c : picture) {
    switch (c) {
      case '-': text += kHorizontal; break;
      case '=': text += kDoubleHorizontal; break;
      case '|': text += kVertical; break;
      case '{': text += kDownRight; break;
      case '~': text += kDownHorizontal; break;
      case '}': text += kDownLeft; break;
      case '<': text += kVerticalRight; break;
      case '+': text += kVerticalHorizontal; break;
      case '>': text += kVerticalLeft; break;
      case '(': text += kUpRight; break;
      case '*': text += kUpHorizontal; break;
      case ')': text += kUpLeft; break;
      default: text += c;
    }
  }
  return text;
}

// Takes usersRead as the sum of the bands, so the two agree in every census made here. The sum is
// an int32_t, so the counts together must not pass 2147483647.
census::AgeCensus makeCensus(const std::array<std::int32_t, census::kAgeGroupCount>& counts) {
  census::AgeCensus census;
  census.bandCount = counts;
  for (const std::int32_t count : counts) census.usersRead += count;
  return census;
}

// The table lines' positions.
constexpr std::size_t kFirstBandLine = 3;
constexpr std::size_t kTotalsLine = 14;

// ---------------------------------------------------------------- percents

TEST(PercentOf, WorkedCases) {
  struct Case {
    std::int32_t count;
    std::int32_t usersRead;
    int percent;
  };
  // These pin the calculation to float. 21 of 40 is exactly 52.5 percent and would give 53 in
  // exact arithmetic, but the float share falls just short and gives 52; 53, 59 and 117 of 200
  // lose their half in the same way. 1 of 8 is exact in float, so its 12.5 does round up. With no
  // users read the answer is 0, with no division by zero to worry about.
  const Case cases[] = {
      {1, 8, 13},      // 12.5 rounds up
      {3, 8, 38},      //
      {1, 3, 33},      //
      {2, 3, 67},      //
      {21, 40, 52},    // share 0.52499998, p 52.499996
      {53, 200, 26},   //
      {59, 200, 29},   //
      {117, 200, 58},  //
      {13, 200, 7},    // p ties between two floats and goes to 6.5
      {0, 8, 0},       // an empty band
      {0, 0, 0},       // no users read
      {134, 134, 100}, // all users in one band
      {1, 1, 100},     //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " of " << c.usersRead);
    EXPECT_EQ(percentOf(c.count, c.usersRead), c.percent);
  }
}

TEST(PercentRounding, HalfUpWithTheHalfAddedWithoutLoss) {
  struct Case {
    float x;
    int rounded;
  };
  // A half goes towards positive infinity, so -2.5 gives -2 and not -3. 6.4999995 is the float
  // next below 6.5 and gives 6, so 13 of 200 shows 7 only because its product lands on 6.5 itself.
  const Case cases[] = {
      {12.5f, 13},
      {2.5f, 3},
      {-2.5f, -2},
      {-0.5f, 0},
      {6.4999995f, 6},
      {std::nextafter(0.5f, 0.0f), 0},  // in float, x + 0.5 would round up to 1
      {8388609.0f, 8388609},            // 2^23 + 1: in float, x + 0.5 would tie up to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(roundHalfUp(c.x), c.rounded);
  }
}

// ---------------------------------------------------------------- age table

TEST(AgeTable, NumberCellsPadToNineCharacters) {
  struct Case {
    std::int32_t n;
    std::string cell;
  };
  // The digits stand at the left and blanks fill up to nine: 12345 takes four. A longer number is
  // kept whole, so a cell can be wider than nine characters.
  const Case cases[] = {
      {12345, "12345    "},
      {0, "0        "},
      {-42, "-42      "},
      {123456789, "123456789"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},  // too long to pad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(formatNumberCell(c.n), c.cell);
  }
}

TEST(AgeTable, MatchesThe134UserExample) {
  // Of 134 users, 3 are 2.24 percent and show 2, 40 are 29.85 and show 30, and 1 is 0.75 and shows
  // 1. Here the rounded percents happen to add up to exactly 100. Each column holds three blanks
  // and a nine-character number cell, twelve in all.
  const std::vector<LinePair> table = ageTable(makeCensus({3, 12, 40, 25, 18, 22, 9, 4, 1, 0}));
  const std::vector<std::string> expected = {
      draw("          {--------------~------------~------------}"),
      draw("          | Age Category | # of Users | % of Users |"),
      draw("          <--------------+------------+------------>"),
      draw("          | 10 and Under |   3        |   2        |"),
      draw("          |   11 to 15   |   12       |   9        |"),
      draw("          |   16 to 20   |   40       |   30       |"),
      draw("          |   21 to 25   |   25       |   19       |"),
      draw("          |   26 to 30   |   18       |   13       |"),
      draw("          |   31 to 40   |   22       |   16       |"),
      draw("          |   41 to 50   |   9        |   7        |"),
      draw("          |   51 to 60   |   4        |   3        |"),
      draw("          |   61 to 70   |   1        |   1        |"),
      draw("          |   71 and Up  |   0        |   0        |"),
      draw("          <--------------+------------+------------>"),
      draw("          |    Totals    |   134      |   100      |"),
      draw("          (--------------*------------*------------)"),
  };
  ASSERT_EQ(table.size(), kAgeTableLineCount);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].plain, expected[i]);
  }
}

// 58 users with 7 in band 1; the percents shown add up to 99.
TEST(AgeTable, AnsiFormsOfA58UserTable) {
  const std::vector<LinePair> table = ageTable(makeCensus({5, 7, 20, 10, 6, 4, 3, 2, 1, 0}));
  struct Case {
    std::size_t line;
    std::string ansi;
  };
  // The ten-column indent is a cursor move here, not blanks. The place of each colour change
  // counts too: in the headings and the "10 and Under" label the frame colour 0;34 returns before
  // the blank in front of the bar, in the other cells after it.
  const Case cases[] = {
      {0, draw("\x1b[10C\x1b[0;34m{--------------~------------~------------}")},
      {1, draw("\x1b[10C\x1b[0;34m|\x1b[1;36m Age Category\x1b[0;34m |\x1b[1;36m # of Users\x1b[0;34m |"
               "\x1b[1;36m % of Users\x1b[0;34m |")},
      {2, draw("\x1b[10C\x1b[0;34m<--------------+------------+------------>")},
      {3, draw("\x1b[10C\x1b[0;34m|\x1b[1;34m 10 and Under\x1b[0;34m |\x1b[1;34m   5        \x1b[0;34m|"
               "\x1b[1;34m   9        \x1b[0;34m|")},
      {4, draw("\x1b[10C\x1b[0;34m|\x1b[1;34m   11 to 15   \x1b[0;34m|\x1b[1;34m   7        \x1b[0;34m|"
               "\x1b[1;34m   12       \x1b[0;34m|")},
      {12, draw("\x1b[10C\x1b[0;34m|\x1b[1;34m   71 and Up  \x1b[0;34m|\x1b[1;34m   0        \x1b[0;34m|"
                "\x1b[1;34m   0        \x1b[0;34m|")},
      {13, draw("\x1b[10C\x1b[0;34m<--------------+------------+------------>")},
      {14, draw("\x1b[10C\x1b[0;34m|\x1b[1;34m    Totals    \x1b[0;34m|\x1b[1;34m   58       \x1b[0;34m|"
                "\x1b[1;34m   99       \x1b[0;34m|")},
      {15, draw("\x1b[10C\x1b[0;34m(--------------*------------*------------)")},
  };
  ASSERT_EQ(table.size(), kAgeTableLineCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(table[c.line].ansi, c.ansi);
  }
  EXPECT_EQ(table[4].plain, draw("          |   11 to 15   |   7        |   12       |"));
}

TEST(AgeTable, TotalsAddThePercentsShown) {
  struct Case {
    const char* what;
    std::array<std::int32_t, census::kAgeGroupCount> counts;
    std::string totals;
  };
  // The total is the sum of the rounded percents, not a percent of its own: three times 33 is 99,
  // and 13, 38 and 50 make 101. Bands missing from a list are 0.
  const Case cases[] = {
      {"three bands of 1 of 3", {1, 1, 1}, draw("          |    Totals    |   3        |   99       |")},
      {"bands of 1, 3 and 4 of 8", {0, 1, 0, 3, 0, 4}, draw("          |    Totals    |   8        |   101      |")},
      {"all users in one band", {0, 0, 0, 0, 0, 0, 0, 0, 0, 17},
       draw("          |    Totals    |   17       |   100      |")},
      {"no users", {}, draw("          |    Totals    |   0        |   0        |")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<LinePair> table = ageTable(makeCensus(c.counts));
    ASSERT_EQ(table.size(), kAgeTableLineCount);
    EXPECT_EQ(table[kTotalsLine].plain, c.totals);
  }
}

TEST(AgeTable, NoUsersShowsZeroInEveryCell) {
  const std::vector<LinePair> table = ageTable(census::AgeCensus{});
  ASSERT_EQ(table.size(), kAgeTableLineCount);
  const std::string zeroCells = draw("|   0        |   0        |");
  for (std::size_t line = kFirstBandLine; line <= kTotalsLine; ++line) {
    if (line == kTotalsLine - 1) continue;  // the separator
    SCOPED_TRACE(line);
    EXPECT_TRUE(table[line].plain.ends_with(zeroCells)) << table[line].plain;
  }
}

// ---------------------------------------------------------------- banners

TEST(Banner, TitleInBothForms) {
  // The bold from \x1b[1m outlasts the colour changes 33 and 31, which set the colour alone, until
  // \x1b[0;31m ends it before the last two line characters.
  const LinePair title = titleBanner();
  EXPECT_EQ(title.ansi,
            draw("\x1b[16C\x1b[0;31m--\x1b[1m--===\x1b[33mG\x1b[31m=\x1b[33mL\x1b[31m=\x1b[33mI\x1b[31m=\x1b[33mM"
                 "\x1b[31m==\x1b[33mV\x1b[31m=\x1b[33mO\x1b[31m=\x1b[33mR\x1b[31m===--\x1b[0;31m--"));
  EXPECT_EQ(title.plain, draw("                ----===G=L=I=M==V=O=R===----"));
}

TEST(Banner, NamesInBothForms) {
  struct Case {
    std::string name;
    std::string ansi;
    std::string plain;
  };
  const Case cases[] = {
      {"Example BBS",
       draw("\x1b[13C\x1b[0;34m--\x1b[1m--===\x1b[36mE\x1b[34m=\x1b[36mX\x1b[34m=\x1b[36mA\x1b[34m=\x1b[36mM\x1b[34m="
            "\x1b[36mP\x1b[34m=\x1b[36mL\x1b[34m=\x1b[36mE\x1b[34m==\x1b[36mB\x1b[34m=\x1b[36mB\x1b[34m="
            "\x1b[36mS\x1b[34m===--\x1b[0;34m--"),
       draw("             ----===E=X=A=M=P=L=E==B=B=S===----")},
      {"", draw("\x1b[24C\x1b[0;34m--\x1b[1m--=====--\x1b[0;34m--"), draw("                        ----=====----")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameBanner(c.name), (LinePair{c.ansi, c.plain}));
  }
}

// The ANSI forms' letters and colours follow from the cases above; these pin
// down the placement, the pieces and the ANSI form's length.
TEST(Banner, PlacementAndPieces) {
  struct Case {
    std::string name;
    std::string ansiOpening;
    // Counted in bytes. A character other than a space costs 12: itself, two colour changes of 5
    // and a double line; a space costs 1. The rest takes 36, or 35 when the offset has one digit.
    // So "A B" is 36 + 24 + 1 = 61, and 22 letters are 35 + 264 = 299.
    std::size_t ansiLength;
    std::string plain;
  };
  // A banner is 13 columns of frame plus 2 for each character other than a space and 1 for each
  // space, centred in 60 columns with a half rounded up. "A B" is 18 wide and starts after (60 -
  // 18) / 2 = 21 columns; "the  end" is 27 wide, and 16.5 becomes 17. Terminals take a move of 0
  // columns as 1, hence the single blank in front of the plain form at offset 0.
  const Case cases[] = {
      {"A B", "\x1b[21C\x1b[0;34m", 61, draw("                     ----===A==B===----")},
      {"the  end", "\x1b[17C\x1b[0;34m", 110, draw("                 ----===T=H=E===E=N=D===----")},
      {"Abc 2000!", "\x1b[15C\x1b[0;34m", 133, draw("               ----===A=B=C==2=0=0=0=!===----")},
      // Bytes from 128 up are drawn as they are, never capitalised.
      {"caf\x82", "\x1b[20C\x1b[0;34m", 84, draw("                    ----===C=A=F=\x82===----")},
      // 60 columns wide: offset 0.
      {"ABCDE FGHIJ KLMNO PQRST    ", "\x1b[0C\x1b[0;34m", 282,
       draw(" ----===A=B=C=D=E==F=G=H=I=J==K=L=M=N=O==P=Q=R=S=T=======----")},
      // 62 columns wide: too wide to centre, so both forms start in column 2.
      {"ABCDE FGHIJ KLMNO PQRST      ", "\x1b[1C\x1b[0;34m", 284,
       draw(" ----===A=B=C=D=E==F=G=H=I=J==K=L=M=N=O==P=Q=R=S=T=========----")},
      // The longest name that always fits: exactly the ANSI bound.
      {"ABCDEFGHIJKLMNOPQRSTUV", "\x1b[2C\x1b[0;34m", 299,
       draw("  ----===A=B=C=D=E=F=G=H=I=J=K=L=M=N=O=P=Q=R=S=T=U=V===----")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinePair banner = nameBanner(c.name);
    EXPECT_TRUE(banner.ansi.starts_with(c.ansiOpening)) << banner.ansi;
    EXPECT_EQ(banner.ansi.size(), c.ansiLength);
    EXPECT_EQ(banner.plain, c.plain);
  }
}

TEST(Banner, OverlongNamesKeepTheLongestPrefixThatFits) {
  struct Case {
    std::string name;
    std::size_t kept;
    std::string ansiOpening;
  };
  // 23 letters would take 35 + 276 = 311 ANSI bytes and 22 letters with a space 300, both over
  // 299, so 22 characters stay. The third name stops after the space behind JUMPS, at 292 bytes,
  // because the O would make 304. In the last case 17 letters and 30 spaces are only 269 ANSI
  // bytes but already 78 plain columns, and another letter would make 80.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVW", 22, "\x1b[2C"},                                // ANSI bound
      {"ABCDEFGHIJKLMNOPQRSTUV ", 22, "\x1b[2C"},                                // ANSI bound
      {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 12345", 26, "\x1b[0C"},      // ANSI bound
      {"ABCDEFGHIJKLMNOPQRST" + std::string(29, ' '), 44, "\x1b[1C"},            // ANSI bound
      {"ABCDEFGHIJ" + std::string(30, ' ') + "KLMNOPQRS", 47, "\x1b[1C"},        // plain bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinePair banner = nameBanner(c.name);
    EXPECT_LE(banner.ansi.size(), kMaxAnsiLength);
    EXPECT_LE(banner.plain.size(), kMaxPlainLength);
    EXPECT_TRUE(banner.ansi.starts_with(c.ansiOpening)) << banner.ansi;
    const std::string prefix = c.name.substr(0, c.kept);
    // The two comparisons fix the cut exactly. Showing more than the kept characters would break
    // this one; showing fewer would make the prefix and the prefix one shorter look alike and
    // break the next.
    EXPECT_EQ(banner, nameBanner(prefix));
    // The kept prefix itself is shown whole.
    EXPECT_NE(nameBanner(prefix), nameBanner(prefix.substr(0, c.kept - 1)));
  }
}

// ---------------------------------------------------------------- on screen

// Drawn from column 1 of an empty screen, the ANSI form must show exactly the
// plain form, and neither form may outgrow its bound.
void expectSameOnScreen(const LinePair& line) {
  testing::ScreenModel screen;
  screen.play(line.ansi);
  EXPECT_EQ(screen.row(1), line.plain);
  EXPECT_EQ(screen.unknownSequences(), 0);
  EXPECT_LE(line.ansi.size(), kMaxAnsiLength);
  EXPECT_LE(line.plain.size(), kMaxPlainLength);
}

TEST(BulletinScreen, AgeTableAnsiDrawsThePlainForm) {
  // Ten digits, one more than a number cell pads to, so these rows outgrow the usual width and
  // both forms must grow alike.
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
  const census::AgeCensus censuses[] = {
      makeCensus({3, 12, 40, 25, 18, 22, 9, 4, 1, 0}),
      makeCensus({5, 7, 20, 10, 6, 4, 3, 2, 1, 0}),
      makeCensus({}),
      makeCensus({1000, 2000, 3000, 4000, 5000, 6000, 2767, 5000, 2000, 1000}),
      makeCensus({0, 0, 0, 0, 0, 0, 0, 0, 0, kMost}),
  };
  for (const census::AgeCensus& census : censuses) {
    SCOPED_TRACE(::testing::Message() << census.usersRead << " users");
    const std::vector<LinePair> table = ageTable(census);
    ASSERT_EQ(table.size(), kAgeTableLineCount);
    for (std::size_t line = 0; line < table.size(); ++line) {
      SCOPED_TRACE(line);
      expectSameOnScreen(table[line]);
    }
  }
}

// Names of every length a setting can have, with spaces mixed in in several
// ways; names of up to 22 characters must be shown whole.
TEST(BulletinScreen, BannersDrawThePlainFormForEveryLength) {
  // Mixes both cases, digits and punctuation, so capitalising also meets characters it must leave
  // alone. '-' may occur because these names never pass through draw().
  constexpr std::string_view kLetters = "aB3dE!gH#jK-mN0pQ,sT?vW9yZ";
  struct Pattern {
    const char* what;
    bool (*isSpace)(std::size_t);
  };
  const Pattern patterns[] = {
      {"no spaces", [](std::size_t) { return false; }},
      {"every 3rd a space", [](std::size_t i) { return i % 3 == 2; }},
      {"every 5th a space", [](std::size_t i) { return i % 5 == 4; }},
      {"all spaces", [](std::size_t) { return true; }},
  };
  for (const Pattern& pattern : patterns) {
    for (std::size_t length = 0; length <= 49; ++length) {
      std::string name;
      for (std::size_t i = 0; i < length; ++i) name += pattern.isSpace(i) ? ' ' : kLetters[i % kLetters.size()];
      SCOPED_TRACE(::testing::Message() << pattern.what << ", length " << length);
      const LinePair banner = nameBanner(name);
      expectSameOnScreen(banner);
      // Differing from the banner of the name one character shorter proves that the last character
      // is shown, even a space. Length 0 is left out because length - 1 would wrap around and
      // substr() would return the same name. At 22 the longest case, without spaces, just meets
      // the ANSI bound.
      if (length >= 1 && length <= 22) {
        EXPECT_NE(banner, nameBanner(name.substr(0, length - 1)));
      }
    }
  }
  expectSameOnScreen(titleBanner());
}

}  // namespace
}  // namespace glimvor::bulletin
