/*
 * DropDown keeps its options, current_ (the shown option, or -1 for none), and open_,
 * listSelection_ and prefix_ for the open list. Keys and clicks work through open, close and
 * choose. Apart from the setters, choose is the only step that changes current_, and it is the
 * only place that calls the selected handler. draw paints the label and field; while the list is
 * open, draw also records listRect_ and defers drawList through drawOnTop. drawList places the
 * rows and sets listFirst_, which handleMouse uses to map a clicked row to an option.
 */
#include "tui/widgets/drop_down.h"

#include <algorithm>

#include "tui/widgets/exit_keys.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

// The focused field and the list's selection: colours swapped, and marked as the highlight.
Style reversed(const Style& style) {
  return Style{style.background, style.foreground, static_cast<std::uint8_t>(style.attributes | AttrHighlight)};
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A–Z are folded, so other bytes are left as they are and prefix matching ignores case
    // only for ASCII letters.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Pops trailing continuation bytes (10xxxxxx) and then the lead byte before them. Example: "aé"
// (61 C3 A9) pops A9, then C3, and stops, leaving "a".
void dropLastCodePoint(std::string& text) {
  while (!text.empty()) {
    const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
    text.pop_back();
    if (!continuation) break;
  }
}

}  // namespace

DropDown& DropDown::setLabel(std::string label) {
  label_ = std::move(label);
  return *this;
}
DropDown& DropDown::setLabelColor(Color color) {
  labelColor_ = color;
  return *this;
}
DropDown& DropDown::setLabelWidth(int cells) {
  labelCells_ = std::max(0, cells);
  return *this;
}
DropDown& DropDown::setFieldStyle(Style style) {
  fieldStyle_ = style;
  return *this;
}
DropDown& DropDown::setOptions(std::vector<std::string> options) {
  options_ = std::move(options);
  // An index beyond the new options falls back to -1; an index still in range stays, even though
  // its text may now differ. The handler is not called.
  if (current_ >= static_cast<int>(options_.size())) current_ = -1;
  open_ = false;
  prefix_.clear();
  return *this;
}
DropDown& DropDown::setSelectedHandler(SelectedHandler selected) {
  selected_ = std::move(selected);
  if (selected_ && current_ >= 0) {
    const std::string text = options_[static_cast<std::size_t>(current_)];
    selected_(text, current_);
  }
  return *this;
}
DropDown& DropDown::setCurrentOption(int index) {
  // An out-of-range index clears the selection without calling the handler.
  if (index < 0 || index >= static_cast<int>(options_.size())) {
    current_ = -1;
    return *this;
  }
  choose(index);
  return *this;
}
DropDown& DropDown::setExitHandler(std::function<bool(const KeyEvent&)> exit) {
  exit_ = std::move(exit);
  return *this;
}

int DropDown::labelWidth() const {
  if (labelCells_ > 0) return labelCells_;
  // Example: the label "Name" takes 5 cells.
  return label_.empty() ? 0 : textWidth(label_) + 1;
}

int DropDown::fieldWidth() const {
  // Starts at 1 so an empty option list still gets a one-cell field.
  int widest = 1;
  for (const std::string& option : options_) widest = std::max(widest, textWidth(option));
  return widest;
}

void DropDown::choose(int index) {
  current_ = index;
  open_ = false;
  prefix_.clear();
  // A copy: the handler may replace the options.
  const std::string text = options_[static_cast<std::size_t>(index)];
  if (selected_) selected_(text, index);
}

void DropDown::open(int selection) {
  if (options_.empty()) return;
  open_ = true;
  prefix_.clear();
  // With nothing current (-1), the list opens on the first option.
  listSelection_ = std::clamp(selection, 0, static_cast<int>(options_.size()) - 1);
}

void DropDown::close() {
  open_ = false;
  prefix_.clear();
}

void DropDown::jumpToPrefix() {
  const std::string wanted = asciiLower(prefix_);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (asciiLower(options_[i]).starts_with(wanted)) {
      listSelection_ = static_cast<int>(i);
      return;
    }
  }
}

void DropDown::extendPrefix(char32_t rune) {
  // No option begins with a prefix longer than the longest option: the prefix stops growing there,
  // so a held key or a flood of typing costs no more than the options do.
  std::size_t longest = 0;
  for (const std::string& option : options_) longest = std::max(longest, option.size());
  // The limit counts bytes, not cells or code points.
  if (prefix_.size() >= longest) return;
  appendUtf8(prefix_, rune);
  jumpToPrefix();
}

void DropDown::onFocusChanged(bool focused) {
  Box::onFocusChanged(focused);
  // Losing focus closes the list without choosing.
  if (!focused) close();
}

void DropDown::draw(Canvas& canvas) {
  drawFrame(canvas);
  const Rect inner = innerRect();
  if (inner.empty()) return;
  Canvas inside = canvas.clipped(inner);
  inside.print(inner.x, inner.y, label_, Style{labelColor_, backgroundColor()}, labelWidth());

  const int x = inner.x + labelWidth();
  const int width = std::min(fieldWidth(), inner.x + inner.width - x);
  if (width <= 0) return;
  const Style style = hasFocus() && !open_ ? reversed(fieldStyle_) : fieldStyle_;
  inside.fill(Rect{x, inner.y, width, 1}, style);
  // While the list is open, the field previews the list's selection; current_ is untouched, so
  // closing shows the old option again.
  const int shown = open_ ? listSelection_ : current_;
  if (shown >= 0) inside.print(x, inner.y, options_[static_cast<std::size_t>(shown)], style, width);

  if (open_) {
    // One row per option starting just below the field; drawList fixes the final height and
    // position.
    listRect_ = Rect{x, inner.y + 1, fieldWidth(), static_cast<int>(options_.size())};
    canvas.drawOnTop([this](Canvas& top) { drawList(top); });
  }
}

void DropDown::drawList(Canvas& canvas) {
  // Below the field when the list fits there, else wherever there is more room.
  const int count = static_cast<int>(options_.size());
  const int screenHeight = canvas.screenSize().height;
  const int fieldY = listRect_.y - 1;
  const int below = screenHeight - listRect_.y;
  // Example: a screen 24 rows high with the field on row 20 leaves 3 rows below. With 5 options
  // the list goes above, with height 5 at rows 15–19.
  if (below < count && fieldY > below) {
    listRect_.height = std::min(count, fieldY);
    listRect_.y = fieldY - listRect_.height;
  } else {
    listRect_.height = std::min(count, below);
  }
  // Keep the selection in view when the list is cut short.
  const int first = std::clamp(listSelection_ - listRect_.height + 1, 0, std::max(0, count - listRect_.height));
  for (int row = 0; row < listRect_.height; ++row) {
    const int index = first + row;
    const Style style = index == listSelection_ ? reversed(fieldStyle_) : fieldStyle_;
    canvas.fill(Rect{listRect_.x, listRect_.y + row, listRect_.width, 1}, style);
    canvas.print(listRect_.x, listRect_.y + row, options_[static_cast<std::size_t>(index)], style, listRect_.width);
  }
  listFirst_ = first;
}

bool DropDown::handleKey(const KeyEvent& key, const FocusSetter&) {
  const bool plainRune = key.key == Key::Rune && !(key.modifiers & (ModCtrl | ModAlt));
  if (!open_) {
    if (key.key == Key::Enter || (plainRune && key.rune == ' ')) {
      open(current_);
      return true;
    }
    if (plainRune) {
      open(current_);
      extendPrefix(key.rune);
      // With no options open() does nothing, so false lets the key pass on.
      return open_;
    }
    return isExitKey(key.key) && exit_ && exit_(key);
  }

  const int last = static_cast<int>(options_.size()) - 1;
  if (key.key == Key::Enter || (plainRune && key.rune == ' ')) {
    choose(listSelection_);
    return true;
  }
  if (plainRune) {
    extendPrefix(key.rune);
    return true;
  }
  switch (key.key) {
    case Key::Escape:
      close();
      break;
    case Key::Up:
    case Key::Backtab:
      listSelection_ = std::max(0, listSelection_ - 1);
      break;
    case Key::Down:
    case Key::Tab:
      listSelection_ = std::min(last, listSelection_ + 1);
      break;
    case Key::Home:
      listSelection_ = 0;
      break;
    case Key::End:
      listSelection_ = last;
      break;
    case Key::Backspace:
      dropLastCodePoint(prefix_);
      if (!prefix_.empty()) jumpToPrefix();
      break;
    default:
      break;  // the open list keeps every other key to itself
  }
  return true;
}

bool DropDown::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (open_) {
    const bool inList = listRect_.contains(mouse.position);
    if (mouse.isLeftClick()) {
      if (inList) {
        // The clicked row, counted from the list's top, plus the first option shown gives the
        // chosen index.
        choose(listFirst_ + mouse.position.y - listRect_.y);
      } else {
        close();  // a click anywhere else only closes the list
      }
      return true;
    }
    // Other mouse events inside the list are consumed; those outside pass on.
    return inList;
  }
  if (!mouse.isLeftClick() || !rect().contains(mouse.position)) return false;
  setFocus(this);
  open(current_);
  return true;
}

}  // namespace tui
