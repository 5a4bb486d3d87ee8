#pragma once

#include <functional>
#include <string>

#include "tui/widgets/box.h"

namespace tui {

// A one-line text field with a label and a placeholder. Editing keys: characters insert,
// Backspace, Delete, Left, Right, Home, End, Ctrl+A/Ctrl+E (start/end), Ctrl+U (clear to start),
// Ctrl+K (clear to end). A paste inserts its text with line breaks removed. Shows the terminal
// cursor while focused; a click puts the cursor where it was clicked.
class InputField : public Box {
 public:
  InputField& setLabel(std::string label);
  InputField& setLabelColor(Color color);
  InputField& setPlaceholder(std::string placeholder);
  InputField& setPlaceholderStyle(Style style);  // default: white on the theme's field background
  InputField& setFieldStyle(Style style);        // text and field background once it holds text
  // Replaces the text; the cursor goes after its last character.
  InputField& setText(std::string text);
  const std::string& text() const { return text_; }
  // Bytes into text(), always where a cluster (a character with its marks) begins or the text ends,
  // whatever bytes the text holds.
  std::size_t cursorOffset() const { return cursor_; }
  // The first cell of the text shown at the field's left edge, as of the last drawing: 0 whenever
  // the text and the cursor cell after it fit in the field.
  int scrollColumn() const { return offset_; }
  InputField& setChangedHandler(std::function<void(const std::string&)> changed);
  // Enter, Escape, Tab, Backtab: reported, not used by the field.
  InputField& setDoneHandler(std::function<void(Key)> done);

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;
  bool handlePaste(const std::string& text, const FocusSetter& setFocus) override;

 private:
  Rect fieldRect() const;  // the input area right of the label
  int cursorColumn() const;
  // Moves the view just enough that the cursor cell shows, and back to the start when all fits.
  void scrollToCursor(int fieldWidth);
  // Every change of the text goes through here, so the changed handler hears of each one.
  void edit(std::string text, std::size_t cursor);
  void insert(std::string_view typed);

  std::string label_;
  Color labelColor_ = theme::Label;
  std::string placeholder_;
  Style placeholderStyle_{theme::PrimaryText, theme::FieldBackground};
  Style fieldStyle_{theme::PrimaryText, theme::FieldBackground};
  std::string text_;
  std::size_t cursor_ = 0;
  int offset_ = 0;  // first visible cell of the text when it is wider than the field
  std::function<void(const std::string&)> changed_;
  std::function<void(Key)> done_;
};

}  // namespace tui
