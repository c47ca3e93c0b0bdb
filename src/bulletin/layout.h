#pragma once

#include <string>

#include "bulletin/line_pair.h"
#include "platform/ansi.h"

namespace glimvor::bulletin {

// The table and the signature stand this many columns from the left edge.
inline constexpr int kLeftMarginColumns = 10;

// The left margin in both forms: a cursor movement in the ANSI one, spaces in
// the plain one.
inline LinePair leftMargin() {
  return {platform::ansi::cursorForward(kLeftMarginColumns), std::string(kLeftMarginColumns, ' ')};
}

}  // namespace glimvor::bulletin
