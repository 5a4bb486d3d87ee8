#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "tui/core/cell_buffer.h"
#include "tui/core/geometry.h"

namespace tui {

// A drawing surface over a cell buffer, clipped to a rectangle. Coordinates are screen cells;
// whatever falls outside the clip is dropped, and a wide character that does not fit whole is not
// drawn (its cell gets a blank), so widgets clip by cells, never by bytes.
class Canvas {
 public:
  Canvas(CellBuffer& buffer, Rect clip);

  Rect clip() const { return clip_; }
  Size screenSize() const { return buffer_->size(); }
  // A canvas drawing into the same buffer, clipped further.
  Canvas clipped(Rect rect) const;

  // Writes text from (x, y) on one line, at most `maxWidth` cells; returns the cells used.
  int print(int x, int y, std::string_view utf8, const Style& style, int maxWidth = INT_MAX);
  // Writes one cluster; returns its width.
  int put(int x, int y, std::string_view cluster, const Style& style);
  // Fills the rectangle (clipped) with blanks in the style.
  void fill(Rect rect, const Style& style);
  // Changes only the background of cells already drawn.
  void setBackground(Rect rect, Color background);

  // Asks for the terminal cursor at this cell (ignored when outside the clip).
  void showCursor(Point position);

  // Drawing that must lie above everything else of the frame (an open drop-down list, for one);
  // run by the application after the whole tree has drawn, in the order requested.
  void drawOnTop(std::function<void(Canvas&)> draw);
  std::vector<std::function<void(Canvas&)>> takeOverlays();

  // The cell of the buffer at (x, y), inside the clip or not; null outside the buffer.
  const Cell* cellAt(int x, int y) const;

 private:
  void breakWideCharacterAt(int x, int y);
  void putCluster(int x, int y, std::string_view cluster, int width, const Style& style);

  CellBuffer* buffer_;
  Rect clip_;
  std::shared_ptr<std::vector<std::function<void(Canvas&)>>> overlays_;
};

}  // namespace tui
