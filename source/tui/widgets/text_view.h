#pragma once

#include <functional>
#include <string>

#include "box.h"

namespace tui {

enum class Wrap { None, AtCell, AtWord };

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
  std::string text_;
  bool dynamicColors_ = false;
  Wrap wrap_ = Wrap::AtCell;
  Color textColor_ = theme::PrimaryText;
  bool scrollable_ = true;
  int scrollRow_ = 0;
  int scrollColumn_ = 0;
  int lastPageHeight_ = 0;
  int lastLineCount_ = 0;
  std::function<void(Key)> done_;
};

}  // namespace tui
