#pragma once

#include <string>
#include <string_view>

#include "platform/ansi.h"

// The bytes the bulletins are drawn with: the code page 437 box-drawing
// characters and the ANSI colours, each named once. They are kept as named
// bytes so that every source file stays ASCII and no character set
// conversion can slip in between us and the caller.

namespace glimvor::bulletin {

namespace cp437 {

inline constexpr char kHorizontal = '\xC4';          // 196, light horizontal
inline constexpr char kDoubleHorizontal = '\xCD';    // 205, double horizontal
inline constexpr char kVertical = '\xB3';            // 179, light vertical
inline constexpr char kDownRight = '\xDA';           // 218, top left corner
inline constexpr char kDownHorizontal = '\xC2';      // 194, top tee
inline constexpr char kDownLeft = '\xBF';            // 191, top right corner
inline constexpr char kVerticalRight = '\xC3';       // 195, left tee
inline constexpr char kVerticalHorizontal = '\xC5';  // 197, cross
inline constexpr char kVerticalLeft = '\xB4';        // 180, right tee
inline constexpr char kUpRight = '\xC0';             // 192, bottom left corner
inline constexpr char kUpHorizontal = '\xC1';        // 193, bottom tee
inline constexpr char kUpLeft = '\xD9';              // 217, bottom right corner

}  // namespace cp437

namespace ansi {

// Select graphic rendition: "reset and" sets every other attribute back first.
inline constexpr std::string_view kBright = "\x1b[1m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kResetAndBlack = "\x1b[0;30m";
inline constexpr std::string_view kResetAndRed = "\x1b[0;31m";
inline constexpr std::string_view kResetAndBlue = "\x1b[0;34m";
inline constexpr std::string_view kBrightBlue = "\x1b[1;34m";
inline constexpr std::string_view kBrightCyan = "\x1b[1;36m";

// Moves the cursor `columns` to the right; terminals take 0 as 1.
inline std::string cursorForward(int columns) {
  return std::string(platform::ansi::kControlSequence) + std::to_string(columns) + "C";
}

}  // namespace ansi

}  // namespace glimvor::bulletin
