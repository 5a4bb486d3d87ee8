#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tui/widgets/box.h"
#include "tui/widgets/text_layout.h"

namespace tui {

// A centred message box: text over a row of buttons.
//
// Geometry: inner width = max(screen width / 3, sum of (label width + 6) over the buttons - 2);
// the text is split at line breaks, each non-empty piece word-wrapped to the inner width (an empty
// piece stays an empty line), every line centred; then one blank line and the centred button row.
// Box: inner width + 4 wide, text lines + 6 high, at ((screen w - box w) / 2, (screen h - box h) / 2).
// A text taller than the screen allows is cut to the lines that fit, the last of them an ellipsis,
// so the box and its buttons stay on the screen.
// Colours: blue background, white border and text; buttons black with white labels, the focused one
// white with a black label.
// Keys: the first button has the focus; Enter or a click reports (index, label); Escape reports
// (-1, ""); Tab/Right/Down next button, Backtab/Left/Up previous, wrapping.
class Modal : public Box {
 public:
  using DoneHandler = std::function<void(int buttonIndex, const std::string& buttonLabel)>;

  Modal();
  Modal& setText(std::string text);
  Modal& addButtons(std::vector<std::string> labels);
  Modal& setDoneHandler(DoneHandler done);
  int focusedButton() const { return focusedButton_; }

  // The box for a screen of this size (also applied as rect() when drawn).
  Rect boxFor(Size screen) const;

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  std::vector<LineSpan> wrappedLines(int innerWidth) const;
  static int shownLines(int lines, Size screen);
  int innerWidthFor(int screenWidth) const;
  std::vector<Rect> buttonRects() const;  // within rect()
  void report(int index);

  std::string text_;
  std::vector<std::string> buttons_;
  int focusedButton_ = 0;
  DoneHandler done_;
};

}  // namespace tui
