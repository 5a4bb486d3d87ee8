/*
 * Box setters store the frame's configuration and return the box so calls can be chained, and
 * padding below zero is clamped to zero. drawFrame paints in a fixed order: the background, then
 * the border lines and corners, then the title over the top line. innerRect takes the same border
 * and padding away from rect() to give derived widgets their content area. A left click inside the
 * box is always consumed.
 */
#include "box.h"

#include <algorithm>

#include "tui/core/text_width.h"

namespace tui {

Box& Box::setBorder(bool on) {
  border_ = on;
  return *this;
}
Box& Box::setBorderColor(Color color) {
  borderColor_ = color;
  return *this;
}
Box& Box::setTitle(std::string title) {
  title_ = std::move(title);
  return *this;
}
Box& Box::setTitleAlign(Align align) {
  titleAlign_ = align;
  return *this;
}
Box& Box::setTitleColor(Color color) {
  titleColor_ = color;
  return *this;
}
Box& Box::setPadding(int top, int bottom, int left, int right) {
  padTop_ = std::max(0, top);
  padBottom_ = std::max(0, bottom);
  padLeft_ = std::max(0, left);
  padRight_ = std::max(0, right);
  return *this;
}
Box& Box::setBackgroundColor(Color color) {
  background_ = color;
  return *this;
}
Box& Box::setPaintsBackground(bool on) {
  paintsBackground_ = on;
  return *this;
}

Rect Box::innerRect() const {
  // Each side loses one border cell plus its own padding: with a border and padTop_ 1, the content
  // starts two rows below the top edge.
  const int b = border_ ? 1 : 0;
  return rect().inset(b + padTop_, b + padBottom_, b + padLeft_, b + padRight_);
}

void Box::draw(Canvas& canvas) { drawFrame(canvas); }

void Box::drawFrame(Canvas& canvas) {
  const Rect r = rect();
  if (r.empty()) return;
  if (paintsBackground_) canvas.fill(r, Style{theme::PrimaryText, background_});
  if (!border_) return;

  // The border line lies on the box's background even when the inside is left unpainted.
  const Style line{borderColor_, background_};
  // These are the last column and row inside the rectangle; the line loops stop one short of them
  // so the corners stay free.
  const int right = r.x + r.width - 1;
  const int bottom = r.y + r.height - 1;
  for (int x = r.x + 1; x < right; ++x) {
    canvas.put(x, r.y, "─", line);
    canvas.put(x, bottom, "─", line);
  }
  for (int y = r.y + 1; y < bottom; ++y) {
    canvas.put(r.x, y, "│", line);
    canvas.put(right, y, "│", line);
  }
  // A box one cell wide or one row tall gets no corners; its side lines alone fill it.
  if (r.width >= 2 && r.height >= 2) {
    canvas.put(r.x, r.y, "┌", line);
    canvas.put(right, r.y, "┐", line);
    canvas.put(r.x, bottom, "└", line);
    canvas.put(right, bottom, "┘", line);
  }

  // The title sits in the top line between the corners, cut off by cells when it is too long.
  const int room = r.width - 2;
  if (title_.empty() || room <= 0) return;
  // Example: room 10 and a title 4 cells wide; Center shifts x by 3 and Right by 6. The print
  // limit is the room left from x, so for Center it is 7 cells.
  const int width = std::min(textWidth(title_), room);
  int x = r.x + 1;
  if (titleAlign_ == Align::Center) x += (room - width) / 2;
  if (titleAlign_ == Align::Right) x += room - width;
  canvas.print(x, r.y, title_, Style{titleColor_, background_}, room - (x - r.x - 1));
}

bool Box::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!mouse.isLeftClick() || !rect().contains(mouse.position)) return false;
  // The click is consumed even when the box does not take focus, so widgets beneath never receive
  // it.
  if (acceptsFocus()) setFocus(this);
  return true;
}

}  // namespace tui
