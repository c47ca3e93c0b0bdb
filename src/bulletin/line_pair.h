#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimvor::bulletin {

// One bulletin line in its two forms. Neither holds the line break; the
// writer adds it.
struct LinePair {
  std::string ansi;   // code page 437 text with colour and cursor sequences
  std::string plain;  // the same line as it shows on screen, without sequences

  bool operator==(const LinePair&) const = default;
};

// The longest line each form may hold, in characters.
inline constexpr std::size_t kMaxAnsiLength = 299, kMaxPlainLength = 79;

// Appends `ansi` to the ANSI form and `plain` to the plain form of `line`.
inline void append(LinePair& line, std::string_view ansi, std::string_view plain) {
  line.ansi += ansi;
  line.plain += plain;
}

// True when neither form of `line` outgrows its bound.
inline bool fitsBounds(const LinePair& line) {
  return line.ansi.size() <= kMaxAnsiLength && line.plain.size() <= kMaxPlainLength;
}

}  // namespace glimvor::bulletin
