/*
 * Test double that logs every key, mouse event and focus change delivered to it, in arrival order.
 * It lets a test decide whether keys and mouse events count as handled. When focused with
 * showsCursor set, it places the cursor on its label's first cell.
 */
#pragma once

#include <string>
#include <vector>

#include "tui/core/widget.h"

namespace tui::testing {

// A leaf that records what reaches its handlers and draws its label at the top left of its rect.
class ProbeWidget : public Widget {
 public:
  explicit ProbeWidget(std::string label = "") : label_(std::move(label)) {}

  void draw(Canvas& canvas) override {
    canvas.print(rect().x, rect().y, label_, Style{colors::White, colors::Black, AttrNone});
    if (hasFocus() && showsCursor) canvas.showCursor(Point{rect().x, rect().y});
  }

  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice;
  std::vector<bool> focusChanges;
  // handleKey returns this, and handleMouse returns takesMouse, only after recording the event. An
  // event that is not taken is still logged.
  bool takesKeys = true;
  bool takesMouse = true;
  bool showsCursor = false;

  void onFocusChanged(bool focused) override {
    Widget::onFocusChanged(focused);
    focusChanges.push_back(focused);
  }

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter&) override {
    keys.push_back(key);
    return takesKeys;
  }
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override {
    mice.push_back(mouse);
    // A left click asks for focus before the handled flag is returned, whether or not the click is
    // taken.
    if (mouse.isLeftClick()) setFocus(this);
    return takesMouse;
  }

 private:
  std::string label_;
};

}  // namespace tui::testing
