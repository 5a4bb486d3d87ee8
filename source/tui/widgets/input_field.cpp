#include "tui/widgets/input_field.h"

#include <algorithm>

#include "tui/widgets/exit_keys.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

// Byte offsets where each cluster of the text starts, plus the end.
std::vector<std::size_t> clusterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  std::size_t offset = 0;
  for (const Grapheme& g : splitGraphemes(text)) {
    starts.push_back(offset);
    offset += g.text.size();
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

InputField& InputField::setLabel(std::string label) {
  label_ = std::move(label);
  return *this;
}
InputField& InputField::setLabelColor(Color color) {
  labelColor_ = color;
  return *this;
}
InputField& InputField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  return *this;
}
InputField& InputField::setPlaceholderStyle(Style style) {
  placeholderStyle_ = style;
  return *this;
}
InputField& InputField::setFieldStyle(Style style) {
  fieldStyle_ = style;
  return *this;
}
InputField& InputField::setText(std::string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
  return *this;
}
InputField& InputField::setChangedHandler(std::function<void(const std::string&)> changed) {
  changed_ = std::move(changed);
  return *this;
}
InputField& InputField::setDoneHandler(std::function<void(Key)> done) {
  done_ = std::move(done);
  return *this;
}

Rect InputField::fieldRect() const {
  const Rect inner = innerRect();
  const int label = std::min(textWidth(label_), inner.width);
  return Rect{inner.x + label, inner.y, inner.width - label, std::min(inner.height, 1)};
}

int InputField::cursorColumn() const { return textWidth(std::string_view(text_).substr(0, cursor_)); }

void InputField::draw(Canvas& canvas) {
  drawFrame(canvas);
  const Rect inner = innerRect();
  if (inner.empty()) return;
  Canvas inside = canvas.clipped(inner);
  inside.print(inner.x, inner.y, label_, Style{labelColor_, backgroundColor()}, inner.width);

  const Rect field = fieldRect();
  if (field.empty()) return;
  if (text_.empty()) {
    inside.fill(field, placeholderStyle_);
    inside.print(field.x, field.y, placeholder_, placeholderStyle_, field.width);
    offset_ = 0;
  } else {
    inside.fill(field, fieldStyle_);
    // Scroll sideways just enough that the cursor cell stays inside the field.
    const int column = cursorColumn();
    offset_ = std::clamp(offset_, std::max(0, column - field.width + 1), column);
    int x = 0;
    for (const Grapheme& g : splitGraphemes(text_)) {
      const int start = x;
      x += g.width;
      if (start < offset_) continue;
      if (x - offset_ > field.width) break;
      inside.put(field.x + start - offset_, field.y, g.text, fieldStyle_);
    }
  }
  if (hasFocus()) inside.showCursor(Point{field.x + cursorColumn() - offset_, field.y});
}

void InputField::edit(std::string text, std::size_t cursor) {
  const bool changed = text != text_;
  text_ = std::move(text);
  cursor_ = cursor;
  if (changed && changed_) changed_(text_);
}

void InputField::insert(std::string_view typed) {
  std::string text = text_;
  text.insert(cursor_, typed);
  edit(std::move(text), cursor_ + typed.size());
}

bool InputField::handleKey(const KeyEvent& key, const FocusSetter&) {
  if (reportDoneKey(key.key, done_)) return true;
  const std::vector<std::size_t> starts = clusterStarts(text_);
  // The cluster boundary at or before the cursor, and the ones around it.
  const auto at = std::upper_bound(starts.begin(), starts.end(), cursor_) - 1;
  const std::size_t previous = at == starts.begin() ? 0 : *(at - 1);
  const std::size_t next = at + 1 == starts.end() ? text_.size() : *(at + 1);

  switch (key.key) {
    case Key::Left: cursor_ = *at == cursor_ ? previous : *at; return true;
    case Key::Right: cursor_ = next; return true;
    case Key::Home: cursor_ = 0; return true;
    case Key::End: cursor_ = text_.size(); return true;
    case Key::Backspace:
      if (cursor_ > 0) {
        const std::size_t from = *at == cursor_ ? previous : *at;
        edit(text_.substr(0, from) + text_.substr(cursor_), from);
      }
      return true;
    case Key::Delete:
      if (cursor_ < text_.size()) edit(text_.substr(0, cursor_) + text_.substr(next), cursor_);
      return true;
    case Key::Rune:
      break;
    default:
      return false;
  }

  if (key.modifiers & ModCtrl) {
    switch (key.rune) {
      case 'a': cursor_ = 0; return true;
      case 'e': cursor_ = text_.size(); return true;
      case 'u': edit(text_.substr(cursor_), 0); return true;
      case 'k': edit(text_.substr(0, cursor_), cursor_); return true;
      default: return false;
    }
  }
  if (key.modifiers & ModAlt) return false;
  std::string typed;
  appendUtf8(typed, key.rune);
  insert(typed);
  return true;
}

bool InputField::handlePaste(const std::string& text, const FocusSetter&) {
  std::string line;
  line.reserve(text.size());
  // Line breaks (and any other control character) have no place in a one-line field.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line.push_back(c);
  }
  insert(line);
  return true;
}

bool InputField::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!mouse.isLeftClick() || !rect().contains(mouse.position)) return false;
  setFocus(this);
  const Rect field = fieldRect();
  if (field.contains(mouse.position)) {
    // The cursor goes before the cluster under the pointer, or to the end past the text.
    const int wanted = mouse.position.x - field.x + offset_;
    int x = 0;
    std::size_t offset = 0;
    for (const Grapheme& g : splitGraphemes(text_)) {
      if (x + g.width > wanted) break;
      x += g.width;
      offset += g.text.size();
    }
    cursor_ = offset;
  }
  return true;
}

}  // namespace tui
