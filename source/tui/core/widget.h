#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tui/core/canvas.h"
#include "tui/core/event.h"
#include "tui/core/geometry.h"

namespace tui {

class Widget;

// Handed to every handler so a widget can move the focus (to itself or elsewhere) without knowing
// the application. Calling it with a container lets the container pass the focus on.
using FocusSetter = std::function<void(Widget*)>;

// The base of every element on screen: a rectangle, drawing, focus, and the key and mouse
// captures that see an event before the widget does and may replace or swallow it.
class Widget {
 public:
  virtual ~Widget() = default;
  Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  Rect rect() const { return rect_; }
  virtual void setRect(Rect rect) { rect_ = rect; }

  // Draws within rect(); the canvas covers the whole screen.
  virtual void draw(Canvas& canvas) = 0;

  // --- focus -----------------------------------------------------------------------------------
  // Asked to take the focus: a leaf calls setFocus(this); a container passes it to a child.
  virtual void focus(const FocusSetter& setFocus) { setFocus(this); }
  // True when this widget or one of its children holds the focus.
  virtual bool hasFocus() const { return focused_; }
  // Called by the application on the widget that gains or loses the focus.
  virtual void onFocusChanged(bool focused) { focused_ = focused; }
  // Whether the widget takes the focus at all (a plain banner text view still does on a click).
  virtual bool acceptsFocus() const { return true; }

  // --- events ----------------------------------------------------------------------------------
  // Returns what the capture left of the key: the same key, another key, or nothing (swallowed).
  using KeyCapture = std::function<std::optional<KeyEvent>(const KeyEvent&)>;
  // Returns true when the capture swallows the mouse event.
  using MouseCapture = std::function<bool(const MouseEvent&, const FocusSetter&)>;
  void setKeyCapture(KeyCapture capture) { keyCapture_ = std::move(capture); }
  void setMouseCapture(MouseCapture capture) { mouseCapture_ = std::move(capture); }

  // Entry points used by parents and the application: run the capture, then the widget's own
  // handler. Return true when the event was used (mouse: taken, so lower pages do not see it).
  bool deliverKey(const KeyEvent& key, const FocusSetter& setFocus);
  bool deliverMouse(const MouseEvent& mouse, const FocusSetter& setFocus);
  bool deliverPaste(const PasteEvent& paste, const FocusSetter& setFocus);

 protected:
  virtual bool handleKey(const KeyEvent&, const FocusSetter&) { return false; }
  virtual bool handleMouse(const MouseEvent&, const FocusSetter&) { return false; }
  // A terminal paste. A paste is text, not typing: only a widget that takes text overrides this;
  // everywhere else it does nothing (no Enter, no Tab, no typed character reaches a handler).
  virtual bool handlePaste(const PasteEvent&, const FocusSetter&) { return false; }

 private:
  Rect rect_;
  bool focused_ = false;
  KeyCapture keyCapture_;
  MouseCapture mouseCapture_;
};

}  // namespace tui
