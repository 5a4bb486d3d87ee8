/*
 * Shows text_ through a layout cached for one inner width. Setters that change how the text is
 * read call invalidate(), and lines() lays the text out again whenever the width differs from
 * layoutWidth_, working out widest_ at the same time. Scrolling goes through scrollBy(), which
 * saturates the offsets and then calls clampScroll() to keep them within the line count and, only
 * without wrap, within the widest line. draw() clamps again before it draws the visible rows with
 * scrollColumn_ as the number of cells to skip.
 */
#include "tui/widgets/text_view.h"

#include <algorithm>

#include "tui/widgets/exit_keys.h"

namespace tui {

TextView& TextView::setText(std::string text) {
  text_ = std::move(text);
  invalidate();
  return *this;
}
TextView& TextView::setDynamicColors(bool on) {
  dynamicColors_ = on;
  invalidate();
  return *this;
}
TextView& TextView::setWrap(Wrap wrap) {
  wrap_ = wrap;
  invalidate();
  return *this;
}
TextView& TextView::setTextColor(Color color) {
  textColor_ = color;
  invalidate();
  return *this;
}
// No invalidate: scrolling does not change the layout.
TextView& TextView::setScrollable(bool on) {
  scrollable_ = on;
  return *this;
}
TextView& TextView::setDoneHandler(std::function<void(Key)> done) {
  done_ = std::move(done);
  return *this;
}

void TextView::scrollToBeginning() {
  scrollRow_ = 0;
  scrollColumn_ = 0;
}

const std::vector<LineSpan>& TextView::lines() {
  // A resize is enough to cause a new layout; for example a view that grows from 40 to 60 cells
  // wide is laid out again on the next call.
  const int width = innerRect().width;
  if (layoutWidth_ != width) {
    layout_ = layoutLines(text_, format(), width);
    layoutWidth_ = width;
    widest_ = 0;
    for (const LineSpan& line : layout_) widest_ = std::max(widest_, line.width);
  }
  return layout_;
}

void TextView::scrollBy(int rows, int columns) {
  // Saturate: End and Home move by "as far as it goes".
  auto add = [](int value, int delta) {
    // The sum is taken in long long because kFar plus an offset that is already near 1 << 30 would
    // overflow int; the result stays in [0, 1 << 30].
    return static_cast<int>(std::clamp(static_cast<long long>(value) + delta, 0LL, 1LL << 30));
  };
  scrollRow_ = add(scrollRow_, rows);
  scrollColumn_ = add(scrollColumn_, columns);
  clampScroll();
}

void TextView::clampScroll() {
  const Rect inner = innerRect();
  // Calling lines() first also brings widest_ up to date before it is read below. For example, 100
  // lines in 20 rows allow rows 0 to 80.
  const int count = static_cast<int>(lines().size());
  scrollRow_ = std::clamp(scrollRow_, 0, std::max(0, count - inner.height));
  // With any wrap the sideways range is forced to zero, so the column offset is always reset to 0.
  const int widest = wrap_ == Wrap::None ? widest_ : 0;
  scrollColumn_ = std::clamp(scrollColumn_, 0, std::max(0, widest - inner.width));
}

void TextView::draw(Canvas& canvas) {
  drawFrame(canvas);
  const Rect inner = innerRect();
  if (inner.empty()) return;
  // The text may have shrunk or the view grown since the last scroll.
  clampScroll();
  const std::vector<LineSpan>& all = lines();
  const TextFormat textFormat = format();
  Canvas inside = canvas.clipped(inner);
  for (int row = 0; row < inner.height; ++row) {
    const std::size_t index = static_cast<std::size_t>(scrollRow_ + row);
    if (index >= all.size()) break;
    drawLine(inside, inner.x, inner.y + row, text_, textFormat, all[index], scrollColumn_, inner.width,
             backgroundColor());
  }
}

bool TextView::handleKey(const KeyEvent& key, const FocusSetter&) {
  // Done keys are checked first, so they still work when scrolling is off.
  if (reportDoneKey(key.key, done_)) return true;
  if (!scrollable_) return false;

  // At least one row, so paging still moves a view with no inner height.
  const int page = std::max(1, innerRect().height);
  constexpr int kFar = 1 << 30;
  int rows = 0;
  int columns = 0;
  if (key.key == Key::Rune) {
    if (key.isCtrl('b')) {
      rows = -page;
    } else if (key.isCtrl('f')) {
      rows = page;
    } else if (key.modifiers & (ModCtrl | ModAlt)) {
      return false;
    } else {
      switch (key.rune) {
        case 'k': rows = -1; break;
        case 'j': rows = 1; break;
        case 'g': rows = -kFar; break;
        case 'G': rows = kFar; break;
        case 'h': columns = -1; break;
        case 'l': columns = 1; break;
        default: return false;
      }
    }
  } else {
    switch (key.key) {
      case Key::Up: rows = -1; break;
      case Key::Down: rows = 1; break;
      case Key::PageUp: rows = -page; break;
      case Key::PageDown: rows = page; break;
      case Key::Home: rows = -kFar; break;
      case Key::End: rows = kFar; break;
      case Key::Left: columns = -1; break;
      case Key::Right: columns = 1; break;
      default: return false;
    }
  }
  scrollBy(rows, columns);
  return true;
}

bool TextView::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!rect().contains(mouse.position)) return false;
  if (mouse.button == MouseButton::WheelUp || mouse.button == MouseButton::WheelDown) {
    // A wheel event over the view is taken even when scrolling is off.
    if (scrollable_) scrollBy(mouse.button == MouseButton::WheelUp ? -1 : 1, 0);
    return true;
  }
  return Box::handleMouse(mouse, setFocus);
}

}  // namespace tui
