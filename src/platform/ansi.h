#pragma once

#include <string>
#include <string_view>

// The ANSI sequences the console sends to place the cursor and clear the
// screen, each named once and kept as bytes, so that no character set
// conversion can slip in between us and the terminal.

namespace glimvor::platform::ansi {

inline constexpr std::string_view kControlSequence = "\x1b[";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kCursorHome = "\x1b[H";

// Puts the cursor at `column` of `row`, both counted from 1.
inline std::string cursorTo(int column, int row) {
  return std::string(kControlSequence) + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace glimvor::platform::ansi
