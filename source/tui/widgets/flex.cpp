#include "tui/widgets/flex.h"

#include <algorithm>

namespace tui {

std::vector<int> flexSizes(std::span<const FlexSizing> items, int available) {
  std::vector<int> sizes(items.size(), 0);
  int left = available;
  int proportions = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].fixedSize > 0) {
      sizes[i] = items[i].fixedSize;
      left -= items[i].fixedSize;
    } else {
      proportions += std::max(0, items[i].proportion);
    }
  }
  // Fixed items keep their size even when they do not fit; the others share what is left, if any.
  left = std::max(0, left);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].fixedSize > 0) continue;
    const int proportion = std::max(0, items[i].proportion);
    if (proportions <= 0) break;
    // 64-bit product: a huge screen times a huge proportion must not overflow.
    const int size = static_cast<int>(static_cast<long long>(left) * proportion / proportions);
    sizes[i] = size;
    left -= size;
    proportions -= proportion;
  }
  return sizes;
}

Flex::Flex(FlexDirection direction) : direction_(direction) { setPaintsBackground(false); }

void Flex::setDirection(FlexDirection direction) {
  direction_ = direction;
  layout();
}

void Flex::addWidget(std::unique_ptr<Widget> widget, int fixedSize, int proportion, bool focus) {
  items_.push_back(Item{std::move(widget), fixedSize, proportion, focus});
  layout();
}

void Flex::addSpacer(int fixedSize, int proportion) { addWidget(nullptr, fixedSize, proportion, false); }

void Flex::setRect(Rect rect) {
  Box::setRect(rect);
  layout();
}

void Flex::layout() {
  const Rect area = innerRect();
  std::vector<FlexSizing> sizing;
  sizing.reserve(items_.size());
  for (const Item& item : items_) sizing.push_back(FlexSizing{item.fixedSize, item.proportion});
  const bool row = direction_ == FlexDirection::Row;
  const std::vector<int> sizes = flexSizes(sizing, row ? area.width : area.height);
  int offset = row ? area.x : area.y;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].widget) {
      items_[i].widget->setRect(row ? Rect{offset, area.y, sizes[i], area.height}
                                    : Rect{area.x, offset, area.width, sizes[i]});
    }
    offset += sizes[i];
  }
}

void Flex::draw(Canvas& canvas) {
  drawFrame(canvas);
  // Items that do not fit (fixed sizes larger than the container) are cut off at its inner edge.
  Canvas inside = canvas.clipped(innerRect());
  for (const Item& item : items_) {
    if (item.widget) item.widget->draw(inside);
  }
}

void Flex::focus(const FocusSetter& setFocus) {
  for (const Item& item : items_) {
    if (item.widget && item.focus) {
      setFocus(item.widget.get());
      return;
    }
  }
  setFocus(this);
}

Widget* Flex::focusedItem() const {
  for (const Item& item : items_) {
    if (item.widget && item.widget->hasFocus()) return item.widget.get();
  }
  return nullptr;
}

bool Flex::hasFocus() const { return Box::hasFocus() || focusedItem() != nullptr; }

bool Flex::handleKey(const KeyEvent& key, const FocusSetter& setFocus) {
  Widget* focused = focusedItem();
  return focused && focused->deliverKey(key, setFocus);
}

bool Flex::handlePaste(const PasteEvent& paste, const FocusSetter& setFocus) {
  Widget* focused = focusedItem();
  return focused && focused->deliverPaste(paste, setFocus);
}

bool Flex::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  // The focused item sees the event first: an open list drawn beyond its owner's rectangle must
  // still get the click that closes it. Every widget ignores positions outside what it shows.
  Widget* focused = focusedItem();
  if (focused && focused->deliverMouse(mouse, setFocus)) return true;
  if (!innerRect().contains(mouse.position)) return false;
  for (const Item& item : items_) {
    if (item.widget && item.widget.get() != focused && item.widget->rect().contains(mouse.position)) {
      return item.widget->deliverMouse(mouse, setFocus);
    }
  }
  return false;
}

}  // namespace tui
