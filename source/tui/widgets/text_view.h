#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tui/widgets/box.h"
#include "tui/widgets/text_layout.h"

namespace tui {

// Scrollable text. Defaults: literal text (no colour tags), wrapped at the cell, scrollable,
// primary text colour. Keys: Up/k, Down/j, PageUp/Ctrl+B, PageDown/Ctrl+F, Home/g, End/G,
// Left/h, Right/l (sideways, only without wrap); the wheel scrolls a line a step.
class TextView : public Box {
 public:
  TextView& setText(std::string text);
  const std::string& text() const { return text_; }
  TextView& setDynamicColors(bool on);  // interpret colour tags
  TextView& setWrap(Wrap wrap);
  TextView& setTextColor(Color color);
  TextView& setScrollable(bool on);
  // Called with the key that ended the view: Escape, Enter, Tab or Backtab.
  TextView& setDoneHandler(std::function<void(Key)> done);

  int scrollRow() const { return scrollRow_; }
  void scrollToBeginning();

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  // The display lines for the current width, laid out again only after a change.
  const std::vector<LineSpan>& lines();
  void invalidate() { layoutWidth_ = -1; }
  TextFormat format() const { return TextFormat{dynamicColors_, textColor_, wrap_}; }
  // Moves by whole lines and columns, kept within the text.
  void scrollBy(int rows, int columns);
  void clampScroll();

  std::string text_;
  bool dynamicColors_ = false;
  Wrap wrap_ = Wrap::AtCell;
  Color textColor_ = theme::PrimaryText;
  bool scrollable_ = true;
  std::vector<LineSpan> layout_;
  int layoutWidth_ = -1;  // the width layout_ was made for; -1: to be made
  int widest_ = 0;        // cells of the widest line in layout_
  int scrollRow_ = 0;
  int scrollColumn_ = 0;
  std::function<void(Key)> done_;
};

}  // namespace tui
