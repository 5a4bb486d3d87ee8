#include "tui/widgets/modal.h"

#include <algorithm>

#include "tui/widgets/text_layout.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr Color kBackground = colors::Blue;

// Halves, rounded down also below zero (a screen smaller than the box).
int halfDown(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }
constexpr Color kForeground = colors::White;
const Style kButton{colors::White, colors::Black};
const Style kFocusedButton{colors::Black, colors::White, AttrHighlight};
const TextFormat kTextFormat{false, kForeground, Wrap::AtWord};

}  // namespace

Modal::Modal() {
  setBorder(true);
  setBorderColor(kForeground);
  setTitleColor(kForeground);
  setBackgroundColor(kBackground);
}

Modal& Modal::setText(std::string text) {
  text_ = std::move(text);
  return *this;
}

Modal& Modal::addButtons(std::vector<std::string> labels) {
  for (std::string& label : labels) buttons_.push_back(std::move(label));
  return *this;
}

Modal& Modal::setDoneHandler(DoneHandler done) {
  done_ = std::move(done);
  return *this;
}

int Modal::innerWidthFor(int screenWidth) const {
  int buttons = 0;
  for (const std::string& label : buttons_) buttons += textWidth(label) + 6;
  return std::max(screenWidth / 3, buttons - 2);
}

std::vector<LineSpan> Modal::wrappedLines(int innerWidth) const {
  // Word wrap leaves an empty piece an empty line, as the dialog wants.
  return layoutLines(text_, kTextFormat, innerWidth);
}

int Modal::shownLines(int lines, Size screen) {
  // A text taller than the screen leaves room for the border, the margins and the buttons.
  return std::clamp(screen.height - 6, 1, std::max(lines, 1));
}

Rect Modal::boxFor(Size screen) const {
  const int inner = innerWidthFor(screen.width);
  const int width = inner + 4;
  const int lines = static_cast<int>(wrappedLines(inner).size());
  const int height = std::min(lines, shownLines(lines, screen)) + 6;
  return Rect{halfDown(screen.width - width), halfDown(screen.height - height), width, height};
}

// Button cells on the button row: each label with two blanks either side, one blank apart,
// the row centred in the inner width.
std::vector<Rect> Modal::buttonRects() const {
  const Rect box = rect();
  int total = -1;
  for (const std::string& label : buttons_) total += textWidth(label) + 5;
  const int inner = box.width - 4;
  int x = box.x + 2 + std::max(0, (inner - total) / 2);
  const int y = box.y + box.height - 3;
  std::vector<Rect> rects;
  for (const std::string& label : buttons_) {
    const int width = textWidth(label) + 4;
    rects.push_back(Rect{x, y, width, 1});
    x += width + 1;
  }
  return rects;
}

void Modal::draw(Canvas& canvas) {
  const Size screen = canvas.screenSize();
  setRect(boxFor(screen));
  drawFrame(canvas);
  const Rect box = rect();
  const int inner = box.width - 4;
  Canvas inside = canvas.clipped(box.inset(1, 1, 1, 1));

  int y = box.y + 2;
  const std::vector<LineSpan> lines = wrappedLines(inner);
  const int shown = std::min(static_cast<int>(lines.size()), shownLines(static_cast<int>(lines.size()), screen));
  for (int i = 0; i < shown; ++i) {
    const LineSpan& line = lines[static_cast<std::size_t>(i)];
    if (i == shown - 1 && shown < static_cast<int>(lines.size())) {
      // Cut short: the last row that fits says that more follows.
      inside.print(box.x + 2 + (inner - 1) / 2, y++, "\u2026", Style{kForeground, kBackground});
      break;
    }
    const int x = box.x + 2 + std::max(0, (inner - line.width) / 2);
    drawLine(inside, x, y++, text_, kTextFormat, line, 0, inner, kBackground);
  }
  const std::vector<Rect> rects = buttonRects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const Style style = static_cast<int>(i) == focusedButton_ ? kFocusedButton : kButton;
    inside.fill(rects[i], style);
    inside.print(rects[i].x + 2, rects[i].y, buttons_[i], style);
  }
}

void Modal::report(int index) {
  if (!done_) return;
  // The handler usually removes the dialog's page; the page is retired, so this dialog and its
  // handler live until the event has been handled.
  done_(index, index >= 0 ? buttons_[static_cast<std::size_t>(index)] : std::string());
}

bool Modal::handleKey(const KeyEvent& key, const FocusSetter&) {
  const int count = static_cast<int>(buttons_.size());
  switch (key.key) {
    case Key::Enter:
      if (count > 0) report(focusedButton_);
      return true;
    case Key::Escape:
      report(-1);
      return true;
    case Key::Tab:
    case Key::Right:
    case Key::Down:
      if (count > 0) focusedButton_ = (focusedButton_ + 1) % count;
      return true;
    case Key::Backtab:
    case Key::Left:
    case Key::Up:
      if (count > 0) focusedButton_ = (focusedButton_ + count - 1) % count;
      return true;
    default:
      return false;
  }
}

bool Modal::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!rect().contains(mouse.position)) return false;
  if (mouse.isLeftClick()) {
    setFocus(this);
    const std::vector<Rect> rects = buttonRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (rects[i].contains(mouse.position)) {
        focusedButton_ = static_cast<int>(i);
        report(focusedButton_);
        break;
      }
    }
  }
  return true;  // the dialog takes every event over it
}

}  // namespace tui
