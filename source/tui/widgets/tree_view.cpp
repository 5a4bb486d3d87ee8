#include "tui/widgets/tree_view.h"

#include <algorithm>
#include <utility>

#include "base/text_case.h"
#include "base/utf8.h"
#include "tui/core/graveyard.h"
#include "tui/core/text_width.h"

namespace tui {

TreeView& TreeView::setRoot(std::unique_ptr<TreeNode> root) {
  // The old tree may hold the node whose selected handler is running: it is retired, not destroyed.
  std::unique_ptr<TreeNode> old = std::exchange(root_, std::move(root));
  retire(std::move(old));
  rowsRoot_ = nullptr;  // lay out afresh even if the new root reuses the old one's address
  current_ = root_.get();
  scrollRow_ = 0;
  followCurrent_ = true;
  return *this;
}
TreeView& TreeView::setCurrentNode(TreeNode* node) {
  current_ = node;
  followCurrent_ = true;
  return *this;
}
TreeView& TreeView::setSelectedHandler(std::function<void(TreeNode&)> selected) {
  selected_ = std::move(selected);
  return *this;
}
TreeView& TreeView::setGraphics(bool on) {
  graphics_ = on;
  return *this;
}
TreeView& TreeView::setGraphicsColor(Color color) {
  graphicsColor_ = color;
  return *this;
}

TreeView& TreeView::setClock(std::function<Clock::time_point()> now) {
  now_ = std::move(now);
  return *this;
}

// Depth-first, without recursion, so a deep tree cannot exhaust the stack.
void TreeView::refreshRows() {
  if (rowsRoot_ && rowsRoot_ == root_.get() && rowsRevision_ == root_->revision()) return;
  rows_.clear();
  currentRow_ = -1;
  rowsRoot_ = root_.get();
  if (!root_) return;
  rowsRevision_ = root_->revision();
  struct Pending {
    TreeNode* node;
    int x;
  };
  std::vector<Pending> stack{{root_.get(), 0}};
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    rows_.push_back(Row{next.node, next.x});
    if (!next.node->expanded()) continue;
    const auto& children = next.node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(Pending{it->get(), next.x + (*it)->indent()});
    }
  }
}

int TreeView::rowOf(const TreeNode* node) {
  refreshRows();
  const int count = static_cast<int>(rows_.size());
  if (currentRow_ >= 0 && currentRow_ < count && rows_[static_cast<std::size_t>(currentRow_)].node == node) {
    return currentRow_;
  }
  for (int i = 0; i < count; ++i) {
    if (rows_[static_cast<std::size_t>(i)].node == node) {
      if (node == current_) currentRow_ = i;
      return i;
    }
  }
  return -1;
}

bool TreeView::reachable(const TreeNode* node) const {
  if (!root_ || !node) return false;
  std::vector<const TreeNode*> stack{root_.get()};
  while (!stack.empty()) {
    const TreeNode* next = stack.back();
    stack.pop_back();
    if (next == node) return true;
    for (const auto& child : next->children()) stack.push_back(child.get());
  }
  return false;
}

void TreeView::draw(Canvas& canvas) {
  drawFrame(canvas);
  const Rect inner = innerRect();
  if (inner.empty()) return;
  refreshRows();
  const int count = static_cast<int>(rows_.size());
  if (followCurrent_) {
    const int row = rowOf(current_);
    if (row >= 0) {
      if (row < scrollRow_) scrollRow_ = row;
      if (row >= scrollRow_ + inner.height) scrollRow_ = row - inner.height + 1;
    }
  }
  scrollRow_ = std::clamp(scrollRow_, 0, std::max(0, count - inner.height));

  Canvas inside = canvas.clipped(inner);
  const Style lines{graphicsColor_, backgroundColor()};
  for (int line = 0; line < inner.height && scrollRow_ + line < count; ++line) {
    const Row& row = rows_[static_cast<std::size_t>(scrollRow_ + line)];
    const int y = inner.y + line;
    const TreeNode* node = row.node;
    if (graphics_ && node->parent()) {
      // The branch into this node, then a vertical line for every ancestor with a later sibling.
      const TreeNode* parent = node->parent();
      const int branchX = row.x - node->indent();
      const bool last = parent->children().back().get() == node;
      inside.put(inner.x + branchX, y, last ? "└" : "├", lines);
      for (int x = branchX + 1; x < row.x; ++x) inside.put(inner.x + x, y, "─", lines);
      int x = branchX;
      for (const TreeNode* up = parent; up->parent(); up = up->parent()) {
        x -= up->indent();
        if (up->parent()->children().back().get() != up) inside.put(inner.x + x, y, "│", lines);
      }
    }
    Style text{node->color(), backgroundColor()};
    if (node == current_) text = Style{backgroundColor(), node->color(), AttrHighlight};
    inside.print(inner.x + row.x, y, node->text(), text);
  }
}

void TreeView::select(TreeNode& node) {
  if (!selected_) return;
  const auto selected = selected_;  // the handler may replace itself along with the tree
  const TreeNode* root = root_.get();
  const std::uint64_t revision = root ? root->revision() : 0;
  selected(node);
  // The handler may have dropped the current node (new root, cleared children).
  const bool sameShape = root_.get() == root && (!root || root->revision() == revision);
  if (!sameShape && !reachable(current_)) current_ = root_.get();
}

bool TreeView::move(Key key) {
  const int from = rowOf(current_);
  const int count = static_cast<int>(rows_.size());
  const int page = std::max(1, innerRect().height);
  auto selectableAt = [&](int i) { return rows_[static_cast<std::size_t>(i)].node->selectable(); };
  // The nearest selectable row from `start` in direction `step`; -1 when there is none.
  auto seek = [&](int start, int step) {
    for (int i = start; i >= 0 && i < count; i += step) {
      if (selectableAt(i)) return i;
    }
    return -1;
  };
  int target = -1;
  if (from < 0) {
    target = seek(0, 1);
  } else {
    switch (key) {
      case Key::Up:
      case Key::Left: target = seek(from - 1, -1); break;
      case Key::Down:
      case Key::Right: target = seek(from + 1, 1); break;
      case Key::Home: target = seek(0, 1); break;
      case Key::End: target = seek(count - 1, -1); break;
      case Key::PageUp: {
        const int start = std::max(0, from - page);
        target = seek(start, -1);
        if (target < 0) target = seek(start, 1);
        break;
      }
      case Key::PageDown: {
        const int start = std::min(count - 1, from + page);
        target = seek(start, 1);
        if (target < 0) target = seek(start, -1);
        break;
      }
      default: break;
    }
  }
  if (target >= 0) {
    current_ = rows_[static_cast<std::size_t>(target)].node;
    currentRow_ = target;
  }
  followCurrent_ = true;
  return true;
}

namespace {

bool printable(char32_t rune) { return rune > 0x20 && rune != 0x7F && !(rune >= 0x80 && rune < 0xA0); }

// Whether the text is one character typed again and again ("DDD"): that steps through the nodes
// it begins, as a file manager does, when no node begins with the whole text.
bool oneCharacterRepeated(std::string_view text, std::size_t& characterLength) {
  char32_t code = 0;
  characterLength = base::utf8::decode(text, code);
  if (characterLength == 0) characterLength = 1;
  if (text.size() % characterLength != 0) return false;
  for (std::size_t at = characterLength; at < text.size(); at += characterLength) {
    if (text.compare(at, characterLength, text, 0, characterLength) != 0) return false;
  }
  return true;
}

}  // namespace

int TreeView::seekText(int start, std::string_view upperPrefix) {
  const int count = static_cast<int>(rows_.size());
  for (int i = 0; i < count; ++i) {
    const int at = (start + i) % count;
    const TreeNode* node = rows_[static_cast<std::size_t>(at)].node;
    if (node->selectable() && base::startsWithIgnoringCase(node->text(), upperPrefix)) return at;
  }
  return -1;
}

void TreeView::typeAhead(char32_t rune) {
  const Clock::time_point now = now_();
  const bool fresh = typed_.empty() || now - lastTyped_ >= typeAheadPause;
  lastTyped_ = now;
  std::string character;
  base::utf8::append(character, rune);
  typed_ = (fresh ? std::string() : typed_) + base::toUpperCase(character);

  refreshRows();
  if (rows_.empty()) return;
  const int from = std::max(rowOf(current_), 0);
  const int count = static_cast<int>(rows_.size());
  // A new text is looked for after the current node, so the same letter again moves on; a longer
  // one from the current node, which stays while it still matches.
  int found = seekText(fresh ? (from + 1) % count : from, typed_);
  std::size_t characterLength = 0;
  if (found < 0 && oneCharacterRepeated(typed_, characterLength)) {
    found = seekText((from + 1) % count, std::string_view(typed_).substr(0, characterLength));
  }
  if (found < 0) return;  // nothing begins so: the current node stays
  current_ = rows_[static_cast<std::size_t>(found)].node;
  currentRow_ = found;
  followCurrent_ = true;
}

bool TreeView::handleKey(const KeyEvent& key, const FocusSetter&) {
  switch (key.key) {
    case Key::Rune:
      if (key.modifiers & (ModCtrl | ModAlt)) return false;
      if (key.rune != ' ') {
        if (!printable(key.rune)) return false;
        typeAhead(key.rune);
        return true;
      }
      [[fallthrough]];
    case Key::Enter:
      // The program may have dropped the current node since (cleared its parent's children).
      if (rowOf(current_) < 0 && !reachable(current_)) current_ = root_.get();
      if (current_ && current_->selectable()) select(*current_);
      return true;
    case Key::Up:
    case Key::Down:
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
    case Key::PageUp:
    case Key::PageDown:
      return move(key.key);
    default:
      return false;
  }
}

bool TreeView::handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) {
  if (!rect().contains(mouse.position)) return false;
  if (mouse.button == MouseButton::WheelUp || mouse.button == MouseButton::WheelDown) {
    // Scrolls the view and leaves the current node where it is (possibly out of sight).
    scrollRow_ = std::max(0, scrollRow_ + (mouse.button == MouseButton::WheelUp ? -1 : 1));
    followCurrent_ = false;
    return true;
  }
  if (!mouse.isLeftClick()) return true;
  setFocus(this);
  const Rect inner = innerRect();
  if (!inner.contains(mouse.position)) return true;
  refreshRows();
  const int row = scrollRow_ + mouse.position.y - inner.y;
  if (row >= static_cast<int>(rows_.size())) return true;
  TreeNode* node = rows_[static_cast<std::size_t>(row)].node;
  if (!node->selectable()) return true;
  current_ = node;
  currentRow_ = row;
  followCurrent_ = true;
  select(*node);
  return true;
}

}  // namespace tui
