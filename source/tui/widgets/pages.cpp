/*
 * Keeps the pages in a vector, bottom first: drawing walks it forward, while focus and mouse
 * events start from the back. Each change that can move the focus (adding, removing, hiding or
 * showing a page) reads hasFocus() before the change and then calls refocus(), which uses the
 * setter stored by the last focus() call. Removed widgets are moved out of the vector and handed
 * to retire(). Keys and pastes go only to the page that holds the focus.
 */
#include "tui/widgets/pages.h"

#include <algorithm>

#include "tui/core/graveyard.h"

namespace tui {

void Pages::addWidgetPage(const std::string& name, std::unique_ptr<Widget> page, bool resize, bool visible) {
  // Read before retirePage: once a focused page under this name is gone, focusedPage() can no
  // longer find it, and the new page would not get the focus.
  const bool held = hasFocus();
  retirePage(name);
  // Only stretched pages take the stack's rect; setRect() keeps them stretched later.
  if (resize) page->setRect(rect());
  pages_.push_back(Page{name, std::move(page), resize, visible});
  if (held) refocus();
}

void Pages::removePage(const std::string& name) {
  const bool held = hasFocus();
  // The focus moves only when a page was really removed and the stack held the focus beforehand.
  if (retirePage(name) && held) refocus();
}

bool Pages::retirePage(const std::string& name) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.name == name; });
  if (it == pages_.end()) return false;
  // The widget is moved out before erase, so erasing the entry does not destroy it.
  std::unique_ptr<Widget> removed = std::move(it->widget);
  pages_.erase(it);
  retire(std::move(removed));  // it may be running one of its own handlers right now
  return true;
}

void Pages::hidePage(const std::string& name) { setPageVisible(name, false); }

void Pages::showPage(const std::string& name) { setPageVisible(name, true); }

void Pages::setPageVisible(const std::string& name, bool visible) {
  for (Page& page : pages_) {
    if (page.name != name) continue;
    const bool held = hasFocus();
    page.visible = visible;
    if (held) refocus();
    return;
  }
}

bool Pages::hasPage(const std::string& name) const { return page(name) != nullptr; }

Widget* Pages::page(const std::string& name) const {
  for (const Page& p : pages_) {
    if (p.name == name) return p.widget.get();
  }
  return nullptr;
}

const Pages::Page* Pages::topVisiblePage() const {
  // Reverse order, since the last element is the top of the stack.
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    if (it->visible) return &*it;
  }
  return nullptr;
}

std::string Pages::frontPage() const {
  const Page* top = topVisiblePage();
  return top ? top->name : std::string();
}

std::vector<std::string> Pages::pageNames() const {
  std::vector<std::string> names;
  for (const Page& p : pages_) names.push_back(p.name);
  return names;
}

bool Pages::isVisible(const std::string& name) const {
  for (const Page& p : pages_) {
    if (p.name == name) return p.visible;
  }
  return false;
}

void Pages::setRect(Rect rect) {
  Box::setRect(rect);
  for (Page& page : pages_) {
    if (page.resize) page.widget->setRect(rect);
  }
}

void Pages::draw(Canvas& canvas) {
  // Forward order draws bottom first, so higher pages paint over lower ones.
  for (Page& page : pages_) {
    if (page.visible) page.widget->draw(canvas);
  }
}

// Called after a change while the stack held the focus: the topmost visible page gets it, unless
// it has it already (then the element inside it keeps it).
void Pages::refocus() {
  // Without a setter from an earlier focus() call nothing is moved.
  if (!setFocus_) return;
  const Page* top = topVisiblePage();
  if (!top) {
    setFocus_(this);
  } else if (!top->widget->hasFocus()) {
    setFocus_(top->widget.get());
  }
}

void Pages::focus(const FocusSetter& setFocus) {
  setFocus_ = setFocus;
  const Page* top = topVisiblePage();
  setFocus(top ? top->widget.get() : this);
}

Widget* Pages::focusedPage() const {
  for (const Page& page : pages_) {
    // Looks at every page, visible or not, and returns the first in bottom-first order whose
    // widget has the focus.
    if (page.widget->hasFocus()) return page.widget.get();
  }
  return nullptr;
}

bool Pages::hasFocus() const { return Box::hasFocus() || focusedPage() != nullptr; }

bool Pages::handleKey(const KeyEvent& key, const FocusSetter& setFocus) {
  Widget* focused = focusedPage();
  // With no page holding the focus the key is reported as unhandled.
  return focused && focused->deliverKey(key, setFocus);
}

bool Pages::handlePaste(const PasteEvent& paste, const FocusSetter& setFocus) {
  Widget* focused = focusedPage();
  return focused && focused->deliverPaste(paste, setFocus);
}

bool Pages::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  // A handler may add or remove pages while the event is offered; walk a snapshot (removed pages
  // stay alive until the event has been handled).
  std::vector<Widget*> visible;
  for (const Page& page : pages_) {
    if (page.visible) visible.push_back(page.widget.get());
  }
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    // Topmost first; the first page that takes the event stops the walk.
    if ((*it)->deliverMouse(mouse, setFocus)) return true;
  }
  return false;
}

}  // namespace tui
