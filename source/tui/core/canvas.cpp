/*
 * Draws text and blanks into a shared cell buffer through a clip rectangle, keeping the buffer's
 * rule that a width-2 cell is followed by a width-0 tail. Each write first breaks any wide
 * character it would split, leaving a blank in the other half. A canvas made by clipped() shares
 * the buffer and the overlay list, so an overlay queued through any inner canvas is returned by
 * takeOverlays on the outer one.
 */
#include "tui/core/canvas.h"

#include "tui/core/text_width.h"

namespace tui {
namespace {

void setBlank(Cell& cell, const Style& style) {
  cell.text.assign(1, ' ');
  cell.style = style;
  cell.width = 1;
}

}  // namespace

Canvas::Canvas(CellBuffer& buffer, Rect clip)
    : buffer_(&buffer),
      clip_(clip.intersect(Rect{0, 0, buffer.width(), buffer.height()})),
      overlays_(std::make_shared<std::vector<std::function<void(Canvas&)>>>()) {}

Canvas Canvas::clipped(Rect rect) const {
  // The copy shares buffer and overlay list; intersecting means an inner clip can only shrink.
  Canvas inner = *this;
  inner.clip_ = clip_.intersect(rect);
  return inner;
}

// Keeps the buffer's rule that a wide character always owns the cell after it: overwriting either
// half of a wide character leaves a blank in the other half.
void Canvas::breakWideCharacterAt(int x, int y) {
  Cell& cell = buffer_->at(x, y);
  if (cell.width == 0 && x > 0) {
    setBlank(buffer_->at(x - 1, y), buffer_->at(x - 1, y).style);
  } else if (cell.width == 2 && x + 1 < buffer_->width()) {
    setBlank(buffer_->at(x + 1, y), buffer_->at(x + 1, y).style);
  }
}

int Canvas::put(int x, int y, std::string_view cluster, const Style& style) {
  int width = 0;
  std::size_t pos = 0;
  while (pos < cluster.size()) width = std::max(width, codePointWidth(decodeUtf8(cluster, pos)));
  width = std::max(width, 1);
  putCluster(x, y, cluster, width, style);
  return width;
}

void Canvas::putCluster(int x, int y, std::string_view cluster, int width, const Style& style) {
  if (!clip_.contains(Point{x, y})) return;

  breakWideCharacterAt(x, y);
  Cell& cell = buffer_->at(x, y);
  if (width == 2 && !clip_.contains(Point{x + 1, y})) {
    // Half a wide character cannot be shown; the visible half gets a blank.
    setBlank(cell, style);
    return;
  }
  cell.text.assign(cluster.data(), cluster.size());
  cell.style = style;
  cell.width = width;
  if (width == 2) {
    // The cell that becomes the tail may start another wide character; its own tail is blanked
    // first.
    breakWideCharacterAt(x + 1, y);
    Cell& tail = buffer_->at(x + 1, y);
    tail.text.clear();
    tail.style = style;
    tail.width = 0;
  }
}

int Canvas::print(int x, int y, std::string_view utf8, const Style& style, int maxWidth) {
  int used = 0;
  std::size_t pos = 0;
  Grapheme cluster;
  while (nextGrapheme(utf8, pos, cluster)) {
    // Stops at the first cluster that would overflow: maxWidth 5 with wide clusters draws two,
    // using 4.
    if (used + cluster.width > maxWidth) break;
    // Rows outside the clip draw nothing, but the width used is still counted.
    putCluster(x + used, y, cluster.text, cluster.width, style);
    used += cluster.width;
  }
  return used;
}

void Canvas::fill(Rect rect, const Style& style) {
  const Rect area = clip_.intersect(rect);
  for (int y = area.y; y < area.y + area.height; ++y) {
    // Wide characters crossing either edge of the area lose their outside half too.
    breakWideCharacterAt(area.x, y);
    breakWideCharacterAt(area.x + area.width - 1, y);
    for (int x = area.x; x < area.x + area.width; ++x) setBlank(buffer_->at(x, y), style);
  }
}

void Canvas::setBackground(Rect rect, Color background) {
  const Rect area = clip_.intersect(rect);
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) buffer_->at(x, y).style.background = background;
  }
}

void Canvas::showCursor(Point position) {
  if (clip_.contains(position)) buffer_->cursor = position;
}

void Canvas::drawOnTop(std::function<void(Canvas&)> draw) { overlays_->push_back(std::move(draw)); }

std::vector<std::function<void(Canvas&)>> Canvas::takeOverlays() {
  std::vector<std::function<void(Canvas&)>> taken;
  // Swapping empties the shared list, so overlays queued while the taken ones draw form the next
  // round.
  taken.swap(*overlays_);
  return taken;
}

const Cell* Canvas::cellAt(int x, int y) const {
  // Reads are bounded by the buffer, not by the clip.
  if (x < 0 || y < 0 || x >= buffer_->width() || y >= buffer_->height()) return nullptr;
  return &buffer_->at(x, y);
}

}  // namespace tui
