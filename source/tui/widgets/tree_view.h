#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/widgets/box.h"
#include "tui/widgets/tree_node.h"

namespace tui {

// Shows a tree with connecting lines, one node a row, and a current node (highlighted).
// Keys: Up/Down (also Left/Right as previous/next), Home, End, PageUp, PageDown move the current
// node among the visible selectable nodes; Enter or space on the current node, or a left click on a
// selectable node, runs the selected handler. Only visible rows are drawn, so a large tree stays fast.
// The selected handler may replace the root or the node's children; the view stays valid.
// Type-ahead, as file managers have it: other printable keys move the current node to the next
// shown node whose text begins with what was typed (case-insensitive), the keys typed less than a
// second apart making one text; the same key again steps on to the next node it begins.
class TreeView : public Box {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a key the next one still adds to the typed text.
  static constexpr std::chrono::milliseconds typeAheadPause{1000};

  TreeView& setRoot(std::unique_ptr<TreeNode> root);
  TreeNode* root() const { return root_.get(); }
  TreeView& setCurrentNode(TreeNode* node);
  TreeNode* currentNode() const { return current_; }
  TreeView& setSelectedHandler(std::function<void(TreeNode&)> selected);
  TreeView& setGraphics(bool on);
  TreeView& setGraphicsColor(Color color);
  // Where the type-ahead's time comes from (the steady clock unless set): tests set their own.
  TreeView& setClock(std::function<Clock::time_point()> now);

  void draw(Canvas& canvas) override;

 protected:
  bool handleKey(const KeyEvent& key, const FocusSetter& setFocus) override;
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  struct Row {
    TreeNode* node;
    int x;  // cells from the inner left edge to the node's text
  };
  // The rows shown when nothing scrolls: the root and every node whose ancestors are expanded.
  // Laid out again only when the tree changed shape, so keys stay cheap on a huge tree.
  void refreshRows();
  int rowOf(const TreeNode* node);  // in rows_, -1 when not shown
  bool reachable(const TreeNode* node) const;
  bool move(Key key);
  void select(TreeNode& node);
  void typeAhead(char32_t rune);
  int seekText(int start, std::string_view upperPrefix);  // the row found, -1 for none

  std::unique_ptr<TreeNode> root_;
  std::vector<Row> rows_;
  const TreeNode* rowsRoot_ = nullptr;  // the tree and revision rows_ was laid out for
  std::uint64_t rowsRevision_ = 0;
  int currentRow_ = -1;  // a hint: the row where current_ was last found
  TreeNode* current_ = nullptr;
  int scrollRow_ = 0;
  bool followCurrent_ = true;  // scroll so the current node shows (off after a wheel scroll)
  bool graphics_ = true;
  Color graphicsColor_ = theme::Graphics;
  std::function<void(TreeNode&)> selected_;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  std::string typed_;  // upper-cased, as base::startsWithIgnoringCase compares
  Clock::time_point lastTyped_{};
};

}  // namespace tui
