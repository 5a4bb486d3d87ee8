/*
 * Button keeps a label, two styles and two optional handlers. draw fills the button's rectangle in
 * the focused or normal style and prints the label on its middle row. Enter and a left click both
 * go through press(), which runs the pressed handler when one is set. Other exit keys go to the
 * exit handler.
 */
#include "tui/widgets/button.h"

#include <algorithm>

#include "tui/widgets/exit_keys.h"
#include "tui/core/text_width.h"

namespace tui {

Button::Button(std::string label) : label_(std::move(label)) {}

Button& Button::setPressedHandler(std::function<void()> pressed) {
  pressed_ = std::move(pressed);
  return *this;
}
Button& Button::setStyles(Style normal, Style focused) {
  normal_ = normal;
  focused_ = focused;
  return *this;
}
Button& Button::setExitHandler(std::function<bool(const KeyEvent&)> exit) {
  exit_ = std::move(exit);
  return *this;
}

// Two blank cells on each side of the label.
int Button::naturalWidth() const { return textWidth(label_) + 4; }

void Button::press() {
  if (pressed_) pressed_();
}

void Button::draw(Canvas& canvas) {
  const Rect r = rect();
  if (r.empty()) return;
  Style style = hasFocus() ? focused_ : normal_;
  // The focused style also carries the highlight attribute, whatever attributes setStyles gave it.
  if (hasFocus()) style.attributes |= AttrHighlight;
  canvas.fill(r, style);
  // Two blank cells on either side at the natural width; centred when wider; a narrower button is
  // the natural one cut off at its right edge.
  const int labelWidth = textWidth(label_);
  // Example: a label 6 cells wide in a button 14 wide starts 4 cells in; in a button 8 wide it
  // starts 2 cells in, and the clip and print limit cut it at the right edge.
  const int x = r.width >= labelWidth + 4 ? r.x + (r.width - labelWidth) / 2 : r.x + 2;
  Canvas inside = canvas.clipped(r);
  inside.print(x, r.y + r.height / 2, label_, style, std::max(0, r.x + r.width - x));
}

bool Button::handleKey(const KeyEvent& key, const FocusSetter&) {
  if (key.key == Key::Enter) {
    press();
    return true;
  }
  // With no exit handler the key is reported as not handled, so it passes on.
  return isExitKey(key.key) && exit_ && exit_(key);
}

bool Button::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!mouse.isLeftClick() || !rect().contains(mouse.position)) return false;
  // Focus moves to the button before the pressed handler runs.
  setFocus(this);
  press();
  return true;
}

}  // namespace tui
