#include "tui/widgets/form.h"

#include <algorithm>

#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr int kItemGap = 1;  // blank cells between items and between buttons on a row

}  // namespace

DropDown* Form::addDropDown(std::string label, std::vector<std::string> options, int initialOption,
                            DropDown::SelectedHandler selected) {
  auto dropDown = std::make_unique<DropDown>();
  dropDown->setLabel(std::move(label));
  dropDown->setOptions(std::move(options));
  dropDown->setFieldStyle(fieldStyle_);
  dropDown->setCurrentOption(initialOption);
  // Attached last, so the handler hears of the initial option at once.
  dropDown->setSelectedHandler(std::move(selected));
  items_.push_back(std::move(dropDown));
  layout();
  return items_.back().get();
}

Button* Form::addButton(std::string label, std::function<void()> pressed) {
  auto button = std::make_unique<Button>(std::move(label));
  button->setPressedHandler(std::move(pressed));
  button->setStyles(buttonNormal_, buttonFocused_);
  buttons_.push_back(std::move(button));
  layout();
  return buttons_.back().get();
}

Form& Form::setHorizontal(bool on) {
  horizontal_ = on;
  layout();
  return *this;
}

Form& Form::setButtonStyles(Style normal, Style focused) {
  buttonNormal_ = normal;
  buttonFocused_ = focused;
  for (auto& button : buttons_) button->setStyles(normal, focused);
  return *this;
}

Form& Form::setFieldStyle(Style style) {
  fieldStyle_ = style;
  for (auto& item : items_) item->setFieldStyle(style);
  return *this;
}

std::size_t Form::elementCount() const { return items_.size() + buttons_.size(); }

Widget* Form::element(std::size_t index) const {
  if (index < items_.size()) return items_[index].get();
  index -= items_.size();
  return index < buttons_.size() ? buttons_[index].get() : nullptr;
}

Button* Form::button(std::size_t index) const { return index < buttons_.size() ? buttons_[index].get() : nullptr; }

void Form::setFocusedElement(int index) {
  if (index >= 0 && index < static_cast<int>(elementCount())) focusedElement_ = index;
}

void Form::setRect(Rect rect) {
  Box::setRect(rect);
  layout();
}

// Places every element; the ones that fall outside the inner area get an empty rectangle.
void Form::layout() {
  const Rect inner = innerRect();
  const int right = inner.x + inner.width;
  int x = inner.x;
  int y = inner.y;
  std::vector<Rect> places;

  int labelCells = 0;
  if (!horizontal_) {
    for (auto& item : items_) labelCells = std::max(labelCells, item->setLabelWidth(0).labelWidth());
  }
  for (auto& item : items_) {
    item->setLabelWidth(horizontal_ ? 0 : labelCells);
    int width = item->labelWidth() + item->fieldWidth();
    if (horizontal_) {
      // An item that would not show even its label and one field cell starts a new row.
      if (x > inner.x && x + item->labelWidth() + 1 > right) {
        x = inner.x;
        y += 2;
      }
      width = std::min(width, right - x);
      places.push_back(Rect{x, y, width, 1});
      x += width + kItemGap;
    } else {
      places.push_back(Rect{x, y, inner.width, 1});
      y += 2;
    }
  }
  if (!horizontal_ && !items_.empty()) x = inner.x;  // buttons go below the items, after a blank row

  for (auto& button : buttons_) {
    int width = button->naturalWidth();
    // A button wraps to a new row when not even its label would show; otherwise it is cut off.
    if (horizontal_ && x > inner.x && right - x < width - 4) {
      x = inner.x;
      y += 2;
    }
    width = std::min(width, right - x);
    places.push_back(Rect{x, y, std::max(0, width), 1});
    x += width + kItemGap;
  }

  for (std::size_t i = 0; i < places.size(); ++i) {
    Rect place = places[i];
    if (place.y >= inner.y + inner.height || place.width <= 0) place = Rect{place.x, place.y, 0, 0};
    element(i)->setRect(place);
  }
}

void Form::draw(Canvas& canvas) {
  drawFrame(canvas);
  Canvas inside = canvas.clipped(innerRect());
  for (std::size_t i = 0; i < elementCount(); ++i) element(i)->draw(inside);
}

void Form::focus(const FocusSetter& setFocus) {
  if (Widget* target = element(static_cast<std::size_t>(focusedElement_))) {
    setFocus(target);
  } else {
    setFocus(this);
  }
}

bool Form::hasFocus() const { return Box::hasFocus() || currentElement() >= 0; }

int Form::currentElement() const {
  for (std::size_t i = 0; i < elementCount(); ++i) {
    if (element(i)->hasFocus()) return static_cast<int>(i);
  }
  return -1;
}

bool Form::navigate(const KeyEvent& key, const FocusSetter& setFocus) {
  const int count = static_cast<int>(elementCount());
  if (count == 0) return false;
  int target = 0;
  switch (key.key) {
    case Key::Tab: target = (focusedElement_ + 1) % count; break;
    case Key::Backtab: target = (focusedElement_ + count - 1) % count; break;
    case Key::Escape: target = 0; break;
    default: return false;
  }
  focusedElement_ = target;
  setFocus(element(static_cast<std::size_t>(target)));
  return true;
}

bool Form::handleKey(const KeyEvent& key, const FocusSetter& setFocus) {
  // The element holding the focus may have been given it from outside (a click, a panel switch).
  if (const int current = currentElement(); current >= 0) {
    focusedElement_ = current;
    if (element(static_cast<std::size_t>(current))->deliverKey(key, setFocus)) return true;
  }
  return navigate(key, setFocus);
}

bool Form::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  // An open drop-down list lies outside its element: the focused element is asked first.
  const int current = currentElement();
  if (current >= 0 && element(static_cast<std::size_t>(current))->deliverMouse(mouse, setFocus)) return true;
  if (!rect().contains(mouse.position)) return false;
  for (std::size_t i = 0; i < elementCount(); ++i) {
    if (static_cast<int>(i) == current || !element(i)->rect().contains(mouse.position)) continue;
    focusedElement_ = static_cast<int>(i);
    return element(i)->deliverMouse(mouse, setFocus);
  }
  return Box::handleMouse(mouse, setFocus);
}

}  // namespace tui
