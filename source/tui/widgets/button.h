#pragma once

#include <functional>
#include <string>

#include "tui/widgets/box.h"

namespace tui {

// A label with two blank cells on each side. Enter or a left click presses it.
class Button : public Box {
 public:
  explicit Button(std::string label);

  const std::string& label() const { return label_; }
  Button& setPressedHandler(std::function<void()> pressed);
  Button& setStyles(Style normal, Style focused);
  // Keys the button does not use (Tab, Backtab, Escape, arrows) are reported here; a form uses it
  // to move between its elements.
  Button& setExitHandler(std::function<bool(const KeyEvent&)> exit);

  int naturalWidth() const;  // label width + 4
  void press();

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  std::string label_;
  Style normal_{theme::PrimaryText, theme::ButtonBackground};
  Style focused_{theme::ButtonBackground, theme::PrimaryText};
  std::function<void()> pressed_;
  std::function<bool(const KeyEvent&)> exit_;
};

}  // namespace tui
