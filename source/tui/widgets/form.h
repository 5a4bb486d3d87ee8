#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/widgets/box.h"
#include "tui/widgets/button.h"
#include "tui/widgets/drop_down.h"

namespace tui {

// Form items and buttons in one focus cycle: Tab/Backtab move to the next/previous element,
// wrapping at either end; Escape moves the focus to the first element. The form remembers the
// element focused last and gives the focus back to it.
// Vertical layout: one item a row with aligned labels, a blank row between, the buttons in a row
// below. Horizontal layout: items, then buttons, side by side one blank cell apart from the inner
// top-left corner; an element starts a new row (after a blank row) when not even its label would
// fit, otherwise it is cut off at the right edge. Rows below the inner area are not drawn.
class Form : public Box {
 public:
  DropDown* addDropDown(std::string label, std::vector<std::string> options, int initialOption,
                        DropDown::SelectedHandler selected);
  Button* addButton(std::string label, std::function<void()> pressed);

  Form& setHorizontal(bool on);
  Form& setButtonStyles(Style normal, Style focused);
  Form& setFieldStyle(Style style);  // drop-down fields; default white on blue

  std::size_t elementCount() const;
  // Items first, then buttons.
  Widget* element(std::size_t index) const;
  int focusedElement() const { return focusedElement_; }
  void setFocusedElement(int index);
  Button* button(std::size_t index) const;

  void setRect(Rect rect) override;
  void draw(Canvas& canvas) override;
  void focus(const FocusSetter& setFocus) override;
  bool hasFocus() const override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  bool navigate(const KeyEvent& key, const FocusSetter& setFocus);
  void layout();
  int currentElement() const;  // the element holding the focus now, or -1

  std::vector<std::unique_ptr<DropDown>> items_;
  std::vector<std::unique_ptr<Button>> buttons_;
  bool horizontal_ = false;
  int focusedElement_ = 0;
  Style buttonNormal_{theme::PrimaryText, theme::ButtonBackground};
  Style buttonFocused_{theme::ButtonBackground, theme::PrimaryText};
  Style fieldStyle_{theme::PrimaryText, theme::FieldBackground};
};

}  // namespace tui
