#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glimvor::testing {

// A small terminal that replays console bytes: CR, LF, ESC [ 2 J, ESC [ H,
// ESC [ row ; col H, ESC [ n C (n of 0 counts as 1) and SGR, which changes
// nothing on the screen. Anything else it does not know is counted.
class ScreenModel {
 public:
  explicit ScreenModel(int columns = 80, int rows = 25);

  void play(std::string_view bytes);

  // Row `row` (from 1) up to its last written cell; cells never written read
  // as spaces.
  std::string row(int row) const;
  int cursorColumn() const { return column_ + 1; }
  int cursorRow() const { return row_ + 1; }
  int unknownSequences() const { return unknown_; }

 private:
  void put(char c);
  void lineFeed();
  std::size_t playEscape(std::string_view bytes, std::size_t at);

  int columns_;
  int rows_;
  std::vector<std::string> cells_;
  std::vector<int> written_;  // per row: one past the last written column
  int column_ = 0;
  int row_ = 0;
  int unknown_ = 0;
};

}  // namespace glimvor::testing
