#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tui/widgets/box.h"

namespace tui {

// A stack of named pages, bottom first. Visible pages draw bottom up; the focus goes to the topmost
// visible page; mouse events are offered to visible pages from the top down until one takes it.
// Removing a page (even from inside one of its own handlers) is safe: the page is retired to the
// application's graveyard and destroyed after the current event has been handled.
class Pages : public Box {
 public:
  // Adds on top; a page already under that name is removed first. `resize`: stretched over the
  // whole area; otherwise the page keeps the rect it gives itself. While the stack holds the focus
  // the focus moves to the topmost visible page.
  template <class W>
  W* addPage(const std::string& name, std::unique_ptr<W> page, bool resize, bool visible) {
    W* raw = page.get();
    addWidgetPage(name, std::move(page), resize, visible);
    return raw;
  }
  void removePage(const std::string& name);
  void hidePage(const std::string& name);
  void showPage(const std::string& name);
  bool hasPage(const std::string& name) const;
  Widget* page(const std::string& name) const;
  // Name of the topmost visible page; empty when none.
  std::string frontPage() const;
  std::vector<std::string> pageNames() const;  // bottom first
  bool isVisible(const std::string& name) const;

  void setRect(Rect rect) override;
  void draw(Canvas& canvas) override;
  void focus(const FocusSetter& setFocus) override;
  bool hasFocus() const override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;
  bool handlePaste(const PasteEvent& paste, const FocusSetter& setFocus) override;

 private:
  struct Page {
    std::string name;
    std::unique_ptr<Widget> widget;
    bool resize = true;
    bool visible = true;
  };
  void addWidgetPage(const std::string& name, std::unique_ptr<Widget> page, bool resize, bool visible);
  void refocus();
  bool retirePage(const std::string& name);  // false when no page has that name
  void setPageVisible(const std::string& name, bool visible);
  const Page* topVisiblePage() const;         // nullptr when none is visible
  Widget* focusedPage() const;                // the page holding the focus, or nullptr

  std::vector<Page> pages_;
  FocusSetter setFocus_;  // remembered from the last focus() call
};

}  // namespace tui
