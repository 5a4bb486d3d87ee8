#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tui/widgets/box.h"

namespace tui {

// The sizing rule as a pure function: items with a fixed size get exactly that; the rest is shared
// in order, each item taking (cells still left) * proportion / (sum of proportions not yet served),
// rounded down, so the last takes the remainder. Sizes never go below zero.
struct FlexSizing {
  int fixedSize = 0;   // 0: none
  int proportion = 1;  // positive
};
std::vector<int> flexSizes(std::span<const FlexSizing> items, int available);

enum class FlexDirection { Row /* side by side */, Column /* stacked top to bottom */ };

// A layout container. Owns its items; an item without content is a spacer that paints nothing.
// Paints no background of its own, so what lies beneath shows through its spacers.
class Flex : public Box {
 public:
  explicit Flex(FlexDirection direction = FlexDirection::Row);

  void setDirection(FlexDirection direction);

  // Adds an item and returns it (non-owning). `focus`: the container passes its focus to the first
  // item with content and this flag.
  template <class W>
  W* addItem(std::unique_ptr<W> item, int fixedSize, int proportion, bool focus) {
    W* raw = item.get();
    addWidget(std::move(item), fixedSize, proportion, focus);
    return raw;
  }
  void addSpacer(int fixedSize, int proportion);

  std::size_t itemCount() const { return items_.size(); }
  Widget* itemAt(std::size_t index) const { return items_[index].widget.get(); }

  void setRect(Rect rect) override;
  void draw(Canvas& canvas) override;
  void focus(const FocusSetter& setFocus) override;
  bool hasFocus() const override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;
  bool handlePaste(const PasteEvent& paste, const FocusSetter& setFocus) override;

 private:
  struct Item {
    std::unique_ptr<Widget> widget;  // null: spacer
    int fixedSize = 0;
    int proportion = 1;
    bool focus = false;
  };
  void addWidget(std::unique_ptr<Widget> widget, int fixedSize, int proportion, bool focus);
  void layout();
  Widget* focusedItem() const;  // the item holding the focus, or nullptr

  FlexDirection direction_;
  std::vector<Item> items_;
};

}  // namespace tui
