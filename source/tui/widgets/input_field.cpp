#include "tui/widgets/input_field.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "tui/widgets/exit_keys.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

// One cluster of the text as stored: where its bytes lie and the cells it takes. Offsets come from
// the stored bytes, never from the shown form, which differs for invalid UTF-8 and control
// characters (one bad byte shows as a three-byte U+FFFD) and for a leading mark (shown on a blank).
struct Span {
  std::size_t begin;
  std::size_t end;
  int width;
};

std::vector<Span> clusterSpans(std::string_view text) {
  std::vector<Span> spans;
  std::size_t pos = 0;
  Grapheme cluster;
  while (true) {
    const std::size_t begin = pos;
    if (!nextGrapheme(text, pos, cluster)) break;
    spans.push_back(Span{begin, pos, cluster.width});
  }
  return spans;
}

// The first cluster boundary at or after `offset` (the text's end at the latest).
std::size_t boundaryAtOrAfter(const std::vector<Span>& spans, std::size_t offset) {
  for (const Span& span : spans) {
    if (span.begin >= offset) return span.begin;
  }
  return spans.empty() ? 0 : spans.back().end;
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

int InputField::cursorColumn() const {
  int column = 0;
  for (const Span& span : clusterSpans(text_)) {
    if (span.end > cursor_) break;
    column += span.width;
  }
  return column;
}

void InputField::scrollToCursor(int fieldWidth) {
  const int column = cursorColumn();
  // The cursor cell stays inside the field, moving the view no more than it must; and the view
  // never starts further right than needed to show the end of the text and the cell after it, so
  // a text that fits is shown from its start.
  const int lowest = std::max(0, column - fieldWidth + 1);
  const int highest = std::min(column, std::max(0, textWidth(text_) + 1 - fieldWidth));
  offset_ = std::clamp(offset_, lowest, std::max(lowest, highest));
}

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
    scrollToCursor(field.width);
    int x = 0;
    std::size_t pos = 0;
    Grapheme cluster;
    while (nextGrapheme(text_, pos, cluster)) {
      const int start = x;
      x += cluster.width;
      if (start < offset_) continue;
      if (x - offset_ > field.width) break;
      inside.put(field.x + start - offset_, field.y, cluster.text, fieldStyle_);
    }
  }
  if (hasFocus()) inside.showCursor(Point{field.x + cursorColumn() - offset_, field.y});
}

void InputField::edit(std::string text, std::size_t cursor) {
  const bool changed = text != text_;
  text_ = std::move(text);
  // Joining two pieces can merge clusters (a mark after a new base, bytes that now form one
  // character): the cursor moves on to the end of the cluster it would fall into.
  cursor_ = boundaryAtOrAfter(clusterSpans(text_), std::min(cursor, text_.size()));
  if (changed && changed_) changed_(text_);
}

void InputField::insert(std::string_view typed) {
  std::string text = text_;
  text.insert(cursor_, typed);
  edit(std::move(text), cursor_ + typed.size());
}

bool InputField::handleKey(const KeyEvent& key, const FocusSetter&) {
  if (reportDoneKey(key.key, done_)) return true;
  // The cursor always sits on a cluster boundary, so the clusters before and after it are whole.
  const std::vector<Span> spans = clusterSpans(text_);
  const auto after = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.begin >= cursor_; });
  const std::size_t previous = after == spans.begin() ? 0 : std::prev(after)->begin;
  const std::size_t next = after == spans.end() ? text_.size() : after->end;

  switch (key.key) {
    case Key::Left: cursor_ = previous; return true;
    case Key::Right: cursor_ = next; return true;
    case Key::Home: cursor_ = 0; return true;
    case Key::End: cursor_ = text_.size(); return true;
    case Key::Backspace:
      if (cursor_ > 0) edit(text_.substr(0, previous) + text_.substr(cursor_), previous);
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
    for (const Span& span : clusterSpans(text_)) {
      if (x + span.width > wanted) break;
      x += span.width;
      offset = span.end;
    }
    cursor_ = offset;
  }
  return true;
}

}  // namespace tui
