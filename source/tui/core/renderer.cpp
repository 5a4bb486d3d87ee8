#include "tui/core/renderer.h"

#include <utility>

namespace tui {

CellBuffer& Renderer::beginFrame(const Screen& screen) {
  const Size size = screen.size();
  if (back_.size() != size) back_.resize(size.width, size.height);
  if (front_.size() != size) valid_ = false;
  back_.clear();
  return back_;
}

void Renderer::invalidate() { valid_ = false; }

void Renderer::present(Screen& screen) {
  const int width = back_.width();
  if (screen.monochrome()) {
    for (int y = 0; y < back_.height(); ++y) {
      for (int x = 0; x < width; ++x) back_.at(x, y).style = withoutColour(back_.at(x, y).style);
    }
  }
  if (!valid_) {
    // The terminal's contents are unknown (first frame, resize): clear and paint every cell once.
    screen.clearAll();
    for (int y = 0; y < back_.height(); ++y) {
      screen.writeCells(0, y, std::span<const Cell>(&back_.at(0, y), static_cast<std::size_t>(width)));
    }
  } else {
    for (int y = 0; y < back_.height(); ++y) {
      int x = 0;
      while (x < width) {
        if (back_.at(x, y) == front_.at(x, y)) {
          ++x;
          continue;
        }
        int start = x;
        // A changed right half is written through its left half, which carries the character.
        if (back_.at(start, y).width == 0 && start > 0) --start;
        int end = x + 1;
        while (end < width && !(back_.at(end, y) == front_.at(end, y))) ++end;
        // Never split a wide character at the end of a run.
        if (end < width && back_.at(end, y).width == 0) ++end;
        screen.writeCells(start, y, std::span<const Cell>(&back_.at(start, y), static_cast<std::size_t>(end - start)));
        x = end;
      }
    }
  }
  screen.setCursor(back_.cursor);
  screen.flush();
  std::swap(front_, back_);
  valid_ = true;
}

}  // namespace tui
