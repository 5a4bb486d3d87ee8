#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tui/widgets/box.h"

namespace tui {

// A label, a field showing the current option, and a list that opens below the field (drawn above
// everything else). The field is as wide as the widest option.
//
// Closed: Enter, space or a click opens the list; any other typed character opens it and jumps to
// the first option whose lower-cased text begins with the typed prefix (which grows no longer than
// the longest option).
// Open: Up/Down and Backtab/Tab move the selection; typing extends the prefix, Backspace shortens
// it; Enter, space or a click chooses (the selected handler runs every time, also for the option
// already shown); Escape closes and restores the option shown before, without the handler.
class DropDown : public Box {
 public:
  using SelectedHandler = std::function<void(const std::string& text, int index)>;

  DropDown& setLabel(std::string label);
  DropDown& setLabelColor(Color color);
  // Cells given to the label (a form aligns its labels); 0: the label's own width plus one blank.
  DropDown& setLabelWidth(int cells);
  // The field and the open list; the focused closed field and the list's selection show it reversed.
  DropDown& setFieldStyle(Style style);
  DropDown& setOptions(std::vector<std::string> options);
  // Attaching a handler reports the current option to it at once (when there is one).
  DropDown& setSelectedHandler(SelectedHandler selected);
  // Makes `index` current and reports it to the selected handler.
  DropDown& setCurrentOption(int index);
  int currentOption() const { return current_; }
  bool isOpen() const { return open_; }
  // Keys the closed drop-down does not use (Tab, Backtab, Escape, arrows) are reported here.
  DropDown& setExitHandler(std::function<bool(const KeyEvent&)> exit);

  int labelWidth() const;
  int fieldWidth() const;

  void draw(Canvas& canvas) override;
  void onFocusChanged(bool focused) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  void choose(int index);
  void open(int selection);
  void close();  // without choosing: the option shown before stays
  void jumpToPrefix();
  void extendPrefix(char32_t rune);
  void drawList(Canvas& canvas);

  std::string label_;
  Color labelColor_ = theme::Label;
  int labelCells_ = 0;
  Style fieldStyle_{theme::PrimaryText, theme::FieldBackground};
  std::vector<std::string> options_;
  int current_ = -1;
  bool open_ = false;
  int listSelection_ = 0;
  int listFirst_ = 0;  // option in the list's first row
  std::string prefix_;
  Rect listRect_;
  SelectedHandler selected_;
  std::function<bool(const KeyEvent&)> exit_;
};

}  // namespace tui
