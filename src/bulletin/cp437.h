#pragma once

// The code page 437 box-drawing characters the bulletin's frames are drawn
// with. They are kept as named bytes so that every source file stays ASCII
// and no character set conversion can slip in between us and the caller.

namespace glimvor::bulletin {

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

}  // namespace glimvor::bulletin
