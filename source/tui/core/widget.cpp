/*
 * Routes an event to a widget: a key or mouse capture, when set, sees it first, and a swallowed
 * event stops there; otherwise the widget's own handler gets it. Pastes bypass any capture.
 */
#include "tui/core/widget.h"

namespace tui {

bool Widget::deliverKey(const KeyEvent& key, const FocusSetter& setFocus) {
  if (keyCapture_) {
    const std::optional<KeyEvent> passed = keyCapture_(key);
    if (!passed) return true;  // swallowed: the capture used it
    return handleKey(*passed, setFocus);
  }
  return handleKey(key, setFocus);
}

bool Widget::deliverMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (mouseCapture_ && mouseCapture_(mouse, setFocus)) return true;
  return handleMouse(mouse, setFocus);
}

bool Widget::deliverPaste(const PasteEvent& paste, const FocusSetter& setFocus) {
  return handlePaste(paste, setFocus);
}

}  // namespace tui
