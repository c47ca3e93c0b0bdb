#pragma once

#include <string>
#include <string_view>

// The ANSI sequences the console sends to place the cursor and clear the
// screen, and those the ANSI bulletin is coloured and spaced with, each named
// once and kept as bytes, so that no character set conversion can slip in
// between us and the terminal.

namespace glimvor::platform::ansi {

inline constexpr std::string_view kControlSequence = "\x1b[";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kCursorHome = "\x1b[H";

// Puts the cursor at `column` of `row`, both counted from 1.
inline std::string cursorTo(int column, int row) {
  return std::string(kControlSequence) + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Moves the cursor `columns` to the right; terminals take 0 as 1.
inline std::string cursorForward(int columns) {
  return std::string(kControlSequence) + std::to_string(columns) + "C";
}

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

}  // namespace glimvor::platform::ansi
