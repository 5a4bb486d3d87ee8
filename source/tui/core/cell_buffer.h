#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tui/core/color.h"
#include "tui/core/geometry.h"

namespace tui {

// One screen cell. A wide character occupies its cell (width 2) and the next one, which holds an
// empty text and width 0 so it is never written on its own.
struct Cell {
  std::string text = " ";
  Style style;
  int width = 1;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A grid of cells plus the cursor the frame wants shown (none: hidden).
class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int width, int height);

  void resize(int width, int height);  // contents become blank cells
  void clear(const Style& style = Style{});

  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {width_, height_}; }

  Cell& at(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }

  std::optional<Point> cursor;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace tui
