/*
 * Sets up and blanks the grid: resize discards the contents, and clear restyles each cell and
 * hides the cursor.
 */
#include "tui/core/cell_buffer.h"

namespace tui {

CellBuffer::CellBuffer(int width, int height) { resize(width, height); }

void CellBuffer::resize(int width, int height) {
  // Negative sizes become zero, giving an empty grid.
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  cells_.assign(static_cast<std::size_t>(width_) * height_, Cell{});
}

void CellBuffer::clear(const Style& style) {
  for (Cell& cell : cells_) {
    cell.text.assign(1, ' ');
    cell.style = style;
    cell.width = 1;
  }
  cursor.reset();
}

}  // namespace tui
