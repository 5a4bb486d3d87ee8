#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tui/widgets/box.h"

namespace tui {

// A one-line text field with a label and a placeholder. Editing keys: characters insert,
// Backspace, Delete, Left, Right, Home, End, Ctrl+A/Ctrl+E (start/end), Ctrl+U (clear to start),
// Ctrl+K (clear to end). A paste inserts its text, a trailing line break dropped and any other
// control character removed. Shows the terminal cursor while focused; a click puts the cursor
// where it was clicked.
//
// The field is the one widget that takes pasted text, and what it holds is bounded: with a length
// limit, an edit that would make the text longer than the limit is refused whole (nothing is cut)
// and the refused handler is told; so is a paste the terminal delivered cut short.
//
// A key costs what the cells around the cursor and the visible part cost, however long the text:
// the field keeps the cursor's column and the text's width, and finds cluster boundaries by
// looking only near the cursor (see input_field.cpp).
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
  // At most `limit` units as `measure` counts them (default: bytes); `measure` must add up over
  // pieces cut at character boundaries. setText is not held to it.
  InputField& setLengthLimit(std::size_t limit, std::function<std::size_t(std::string_view)> measure = {});
  // Told when typing or a paste was refused because the text would be too long.
  InputField& setRefusedHandler(std::function<void()> refused);
  // Enter, Escape, Tab, Backtab: reported, not used by the field.
  InputField& setDoneHandler(std::function<void(Key)> done);

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;
  bool handlePaste(const PasteEvent& paste, const FocusSetter& setFocus) override;

 private:
  Rect fieldRect() const;  // the input area right of the label
  // A cluster boundary at or before `pos` that is one whatever comes before it (see the .cpp).
  std::size_t restartPointAtOrBefore(std::size_t pos) const;
  bool isRestartPoint(std::size_t pos) const;
  // The boundary before `boundary` (> 0), and the cells of the cluster between.
  std::size_t previousBoundary(std::size_t boundary, int& width) const;
  // Cells of the clusters from the boundary `from` up to `to`; `to` moves on to the boundary
  // reached (the end of the cluster it falls into).
  int widthUpTo(std::size_t from, std::size_t& to) const;
  // The column of a cluster boundary, walked from the cursor's.
  int columnOf(std::size_t boundary) const;
  void moveCursor(std::size_t target);  // a cluster boundary
  // Moves the view just enough that the cursor cell shows, and back to the start when all fits;
  // finds the first cluster shown.
  void scrollToCursor(int fieldWidth);
  // Every change of the text goes through here, so the changed handler hears of each one: bytes
  // [from, to) become `replacement`, the cursor goes to `cursor` (on to a boundary). False when
  // the length limit refused it.
  bool replace(std::size_t from, std::size_t to, std::string_view replacement, std::size_t cursor);

  std::string label_;
  Color labelColor_ = theme::Label;
  std::string placeholder_;
  Style placeholderStyle_{theme::PrimaryText, theme::FieldBackground};
  Style fieldStyle_{theme::PrimaryText, theme::FieldBackground};
  std::string text_;
  std::size_t cursor_ = 0;
  int cursorColumn_ = 0;  // cells before the cursor
  int textWidth_ = 0;     // cells of the whole text
  int offset_ = 0;        // first visible cell of the text when it is wider than the field
  std::size_t firstShown_ = 0;  // the first cluster that starts at or after offset_
  int firstShownColumn_ = 0;    // and its column
  std::size_t limit_ = 0;       // 0: none
  std::size_t length_ = 0;      // the text's length as measure_ counts it
  std::function<std::size_t(std::string_view)> measure_;
  std::function<void()> refused_;
  std::function<void(const std::string&)> changed_;
  std::function<void(Key)> done_;
};

}  // namespace tui
