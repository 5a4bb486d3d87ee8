#pragma once

namespace tui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  Rect intersect(const Rect& other) const;
  // Shrinks by the given cells on each side; never below zero size.
  Rect inset(int top, int bottom, int left, int right) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tui
