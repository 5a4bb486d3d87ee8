#include "tui/widgets/input_field.h"

#include <algorithm>

#include "tui/widgets/exit_keys.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr std::string_view kZeroWidthJoiner = "\xe2\x80\x8d";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A paste without what has no place in one line: a trailing line break goes (a line copied whole
// brings it along), and so does every other control character.
std::string pastedLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line.push_back(c);
  }
  return line;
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
  textWidth_ = textWidth(text_);
  cursorColumn_ = textWidth_;
  length_ = measure_ ? measure_(text_) : text_.size();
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
InputField& InputField::setLengthLimit(std::size_t limit, std::function<std::size_t(std::string_view)> measure) {
  limit_ = limit;
  measure_ = std::move(measure);
  length_ = measure_ ? measure_(text_) : text_.size();
  return *this;
}
InputField& InputField::setRefusedHandler(std::function<void()> refused) {
  refused_ = std::move(refused);
  return *this;
}

Rect InputField::fieldRect() const {
  const Rect inner = innerRect();
  const int label = std::min(textWidth(label_), inner.width);
  return Rect{inner.x + label, inner.y, inner.width - label, std::min(inner.height, 1)};
}

// Clusters are a character of non-zero width with the zero-width characters after it, and the
// character after a joiner (see nextGrapheme). So a cluster begins at `pos` whatever lies before,
// when a character of non-zero width begins there (a byte that is no continuation byte always
// begins one as the text is decoded: an invalid byte is a replacement character of its own) and
// the character before is no joiner. Reading clusters may start afresh at such a restart point,
// which keeps every walk near the cursor; only a text without any (a run of marks or joined
// characters, which then is a single cluster) is read from further back.
bool InputField::isRestartPoint(std::size_t pos) const {
  if (pos == 0 || pos >= text_.size()) return true;
  if (isContinuationByte(text_[pos])) return false;
  if (pos >= kZeroWidthJoiner.size() &&
      std::string_view(text_).substr(pos - kZeroWidthJoiner.size(), kZeroWidthJoiner.size()) == kZeroWidthJoiner) {
    return false;
  }
  std::size_t next = pos;
  return codePointWidth(decodeUtf8(text_, next)) != 0;  // controls, shown as U+FFFD, take a cell too
}

std::size_t InputField::restartPointAtOrBefore(std::size_t pos) const {
  pos = std::min(pos, text_.size());
  while (!isRestartPoint(pos)) --pos;
  return pos;
}

int InputField::widthUpTo(std::size_t from, std::size_t& to) const {
  int width = 0;
  std::size_t pos = from;
  Grapheme cluster;
  while (pos < to && nextGrapheme(text_, pos, cluster)) width += cluster.width;
  to = pos;
  return width;
}

std::size_t InputField::previousBoundary(std::size_t boundary, int& width) const {
  std::size_t pos = restartPointAtOrBefore(boundary - 1);
  std::size_t previous = pos;
  width = 0;
  Grapheme cluster;
  while (pos < boundary) {
    previous = pos;
    if (!nextGrapheme(text_, pos, cluster)) break;
    width = cluster.width;
  }
  return previous;
}

void InputField::scrollToCursor(int fieldWidth) {
  // The cursor cell stays inside the field, moving the view no more than it must; and the view
  // never starts further right than needed to show the end of the text and the cell after it, so
  // a text that fits is shown from its start.
  const int column = cursorColumn_;
  const int lowest = std::max(0, column - fieldWidth + 1);
  const int highest = std::min(column, std::max(0, textWidth_ + 1 - fieldWidth));
  offset_ = std::clamp(offset_, lowest, std::max(lowest, highest));

  // The view begins at most a field's width before the cursor: walk back that far from restart
  // point to restart point, then forward to the first cluster that starts at or after offset_.
  std::size_t start = cursor_;
  int startColumn = column;
  while (start > 0 && startColumn > offset_) {
    const std::size_t earlier = restartPointAtOrBefore(start - 1);
    std::size_t reached = start;
    startColumn -= widthUpTo(earlier, reached);
    start = earlier;
  }
  std::size_t pos = start;
  int x = startColumn;
  Grapheme cluster;
  while (x < offset_) {
    std::size_t next = pos;
    if (!nextGrapheme(text_, next, cluster)) break;
    pos = next;
    x += cluster.width;
  }
  firstShown_ = pos;
  firstShownColumn_ = x;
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
    int x = firstShownColumn_;
    std::size_t pos = firstShown_;
    Grapheme cluster;
    while (nextGrapheme(text_, pos, cluster)) {
      const int start = x;
      x += cluster.width;
      if (x - offset_ > field.width) break;
      inside.put(field.x + start - offset_, field.y, cluster.text, fieldStyle_);
    }
  }
  if (hasFocus()) inside.showCursor(Point{field.x + cursorColumn_ - offset_, field.y});
}

int InputField::columnOf(std::size_t boundary) const {
  // From the cursor, whose column is kept: the walk costs the distance between the two.
  if (boundary == 0) return 0;
  if (boundary >= text_.size()) return textWidth_;
  if (boundary <= cursor_) {
    std::size_t to = cursor_;
    return cursorColumn_ - widthUpTo(boundary, to);
  }
  std::size_t to = boundary;
  return cursorColumn_ + widthUpTo(cursor_, to);
}

void InputField::moveCursor(std::size_t target) {
  target = std::min(target, text_.size());
  if (target == 0 || target == text_.size()) {
    cursor_ = target;
    cursorColumn_ = target == 0 ? 0 : textWidth_;
    return;
  }
  // Read from a restart point at or before both, so the cursor lands on a boundary.
  const std::size_t start = restartPointAtOrBefore(std::min(cursor_, target));
  const int startColumn = columnOf(start);
  cursorColumn_ = startColumn + widthUpTo(start, target);
  cursor_ = target;
}

bool InputField::replace(std::size_t from, std::size_t to, std::string_view replacement, std::size_t cursor) {
  const std::string_view removed = std::string_view(text_).substr(from, to - from);
  if (removed == replacement) {
    moveCursor(cursor);
    return true;
  }
  if (limit_ > 0) {
    const std::size_t added = measure_ ? measure_(replacement) : replacement.size();
    const std::size_t gone = measure_ ? measure_(removed) : removed.size();
    const std::size_t length = length_ - std::min(gone, length_) + added;
    if (length > limit_ && added > gone) {
      if (refused_) refused_();
      return false;
    }
    length_ = length;
  }

  // Only the clusters between two restart points around the change can differ: one whose
  // character (up to four bytes) lies wholly before `from`, and the first one at least a joiner's
  // length past `to`, which stays one after the change since none of the bytes it looks at moves.
  const std::size_t start = restartPointAtOrBefore(from >= 4 ? from - 4 : 0);
  const int startColumn = columnOf(start);
  std::size_t end = std::min(to + kZeroWidthJoiner.size(), text_.size());
  while (!isRestartPoint(end)) ++end;
  std::size_t oldEnd = end;
  const int oldWidth = widthUpTo(start, oldEnd);

  text_.replace(from, to - from, replacement);
  std::size_t newEnd = end - to + from + replacement.size();
  textWidth_ += widthUpTo(start, newEnd) - oldWidth;
  // Joining two pieces can merge clusters (a mark after a new base, bytes that now form one
  // character): the cursor moves on to the end of the cluster it would fall into.
  std::size_t reached = std::min(std::max(cursor, start), text_.size());
  cursorColumn_ = startColumn + widthUpTo(start, reached);
  cursor_ = reached;
  if (changed_) changed_(text_);
  return true;
}

bool InputField::handleKey(const KeyEvent& key, const FocusSetter&) {
  if (reportDoneKey(key.key, done_)) return true;
  const auto next = [this] {
    std::size_t pos = cursor_;
    Grapheme cluster;
    nextGrapheme(text_, pos, cluster);
    return pos;
  };
  const auto previous = [this] {
    int width = 0;
    return cursor_ > 0 ? previousBoundary(cursor_, width) : 0;
  };

  switch (key.key) {
    case Key::Left: moveCursor(previous()); return true;
    case Key::Right: moveCursor(next()); return true;
    case Key::Home: moveCursor(0); return true;
    case Key::End: moveCursor(text_.size()); return true;
    case Key::Backspace:
      if (cursor_ > 0) {
        const std::size_t before = previous();
        replace(before, cursor_, "", before);
      }
      return true;
    case Key::Delete:
      if (cursor_ < text_.size()) replace(cursor_, next(), "", cursor_);
      return true;
    case Key::Rune:
      break;
    default:
      return false;
  }

  if (key.modifiers & ModCtrl) {
    switch (key.rune) {
      case 'a': moveCursor(0); return true;
      case 'e': moveCursor(text_.size()); return true;
      case 'u': replace(0, cursor_, "", 0); return true;
      case 'k': replace(cursor_, text_.size(), "", cursor_); return true;
      default: return false;
    }
  }
  if (key.modifiers & ModAlt) return false;
  std::string typed;
  appendUtf8(typed, key.rune);
  replace(cursor_, cursor_, typed, cursor_ + typed.size());
  return true;
}

bool InputField::handlePaste(const PasteEvent& paste, const FocusSetter&) {
  if (!paste.complete) {  // longer than the terminal's reader holds: taking its start would cut it
    if (refused_) refused_();
    return true;
  }
  const std::string line = pastedLine(paste.text);
  replace(cursor_, cursor_, line, cursor_ + line.size());
  return true;
}

bool InputField::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!mouse.isLeftClick() || !rect().contains(mouse.position)) return false;
  setFocus(this);
  const Rect field = fieldRect();
  if (field.contains(mouse.position) && !text_.empty()) {
    // The cursor goes before the cluster under the pointer, or to the end past the text.
    scrollToCursor(field.width);
    const int wanted = mouse.position.x - field.x + offset_;
    std::size_t pos = firstShown_;
    int x = firstShownColumn_;
    if (wanted < x && pos > 0) {  // on the hidden half of a wide character at the left edge
      int width = 0;
      pos = previousBoundary(pos, width);
    } else {
      Grapheme cluster;
      while (true) {
        std::size_t next = pos;
        if (!nextGrapheme(text_, next, cluster) || x + cluster.width > wanted) break;
        x += cluster.width;
        pos = next;
      }
    }
    moveCursor(pos);
  }
  return true;
}

}  // namespace tui
