/*
 * Computes rectangle overlap and inset, clamping both so no result ever has a negative width or
 * height.
 */
#include "tui/core/geometry.h"

#include <algorithm>

namespace tui {

Rect Rect::intersect(const Rect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int right = std::min(x + width, other.x + other.width);
  const int bottom = std::min(y + height, other.y + other.height);
  // Disjoint: {0,0,5,5} and {8,0,2,2} give {8,0,0,0}, which empty() reports.
  if (right <= left || bottom <= top) return Rect{left, top, 0, 0};
  return Rect{left, top, right - left, bottom - top};
}

Rect Rect::inset(int top, int bottom, int left, int right) const {
  return Rect{x + left, y + top, std::max(0, width - left - right), std::max(0, height - top - bottom)};
}

}  // namespace tui
