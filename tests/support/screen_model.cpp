/*
 * Replays console bytes onto a grid of cells, so tests can ask what a screen would show and where
 * the cursor would be. Plain bytes go to the cursor's cell, and escape sequences move the cursor
 * or clear the grid. The cursor is kept from 0 inside and reported from 1. State carries over from
 * one call of play to the next, but a sequence must arrive whole within one call.
 */
#include "support/screen_model.h"

#include <algorithm>

namespace glimvor::testing {

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(rows, std::string(columns, ' ')), written_(rows, 0) {}

void ScreenModel::play(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\x1b') {
      i = playEscape(bytes, i);
      continue;
    }
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      lineFeed();
    } else {
      put(c);
    }
    ++i;
  }
}

std::string ScreenModel::row(int row) const {
  const auto index = static_cast<std::size_t>(row - 1);
  // Spaces that were really written at the end are kept. A row outside the screen throws, row 0
  // included, since its index wraps to a huge value.
  return cells_.at(index).substr(0, static_cast<std::size_t>(written_.at(index)));
}

void ScreenModel::put(char c) {
  // Wrapping waits for the next character: after 80 characters on an 80-column row the cursor
  // stays past the edge, so a CR LF there moves down one row, not two.
  if (column_ >= columns_) {
    column_ = 0;
    lineFeed();
  }
  cells_[row_][column_] = c;
  written_[row_] = std::max(written_[row_], column_ + 1);
  ++column_;
}

void ScreenModel::lineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  // On the bottom row the screen scrolls instead. Both vectors must move together, or the written
  // widths would belong to the wrong rows.
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, ' ');
  written_.erase(written_.begin());
  written_.push_back(0);
}

// Plays the sequence that starts at `at`; returns the index after it.
std::size_t ScreenModel::playEscape(std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
    // Only the ESC is used up; the byte after it is played as ordinary input.
    ++unknown_;
    return at + 1;
  }
  std::vector<int> params{0};
  std::size_t i = at + 2;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      params.back() = params.back() * 10 + (c - '0');
    } else if (c == ';') {
      params.push_back(0);
    } else {
      break;
    }
  }
  if (i >= bytes.size()) {
    ++unknown_;
    return i;
  }
  // A missing or zero parameter counts as 1, so ESC [ H goes to the top left corner.
  const auto param = [&params](std::size_t n) { return n < params.size() && params[n] > 0 ? params[n] : 1; };
  switch (bytes[i]) {
    case 'H':
      row_ = std::clamp(param(0), 1, rows_) - 1;
      column_ = std::clamp(param(1), 1, columns_) - 1;
      break;
    case 'C':
      // Moving right stops at the last column and writes nothing: from column 79 of 80, a move of
      // 5 ends at 80.
      column_ = std::min(column_ + param(0), columns_ - 1);
      break;
    case 'J':
      // Clearing leaves the cursor where it is.
      if (params[0] == 2) {
        for (auto& line : cells_) line.assign(static_cast<std::size_t>(columns_), ' ');
        std::fill(written_.begin(), written_.end(), 0);
      } else {
        ++unknown_;
      }
      break;
    case 'm':
      break;
    default:
      ++unknown_;
  }
  return i + 1;
}

}  // namespace glimvor::testing
