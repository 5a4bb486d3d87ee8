#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "box.h"

namespace tui {

// A node of a tree view. A parent owns its children.
class TreeNode {
 public:
  explicit TreeNode(std::string text);

  const std::string& text() const { return text_; }
  TreeNode& setText(std::string text);
  Color color() const { return color_; }
  TreeNode& setColor(Color color);
  // Any record the program attaches (empty: none).
  const std::any& reference() const { return reference_; }
  TreeNode& setReference(std::any reference);
  bool selectable() const { return selectable_; }
  TreeNode& setSelectable(bool on);
  bool expanded() const { return expanded_; }
  TreeNode& setExpanded(bool on);
  int indent() const { return indent_; }
  TreeNode& setIndent(int cells);

  TreeNode* addChild(std::unique_ptr<TreeNode> child);
  const std::vector<std::unique_ptr<TreeNode>>& children() const { return children_; }
  void clearChildren();
  TreeNode* parent() const { return parent_; }

 private:
  std::string text_;
  Color color_ = theme::PrimaryText;
  std::any reference_;
  bool selectable_ = true;
  bool expanded_ = true;
  int indent_ = 2;
  TreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

// Shows a tree with connecting lines, one node a row, and a current node (highlighted).
// Keys: Up/Down (also Left/Right as previous/next), Home, End, PageUp, PageDown move the current
// node among the visible selectable nodes; Enter or space on the current node, or a left click on a
// selectable node, runs the selected handler. Only visible rows are drawn, so a large tree stays fast.
// The selected handler may replace the root or the node's children; the view stays valid.
class TreeView : public Box {
 public:
  TreeView& setRoot(std::unique_ptr<TreeNode> root);
  TreeNode* root() const { return root_.get(); }
  TreeView& setCurrentNode(TreeNode* node);
  TreeNode* currentNode() const { return current_; }
  TreeView& setSelectedHandler(std::function<void(TreeNode&)> selected);
  TreeView& setGraphics(bool on);
  TreeView& setGraphicsColor(Color color);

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
  void collectRows();
  int rowOf(const TreeNode* node) const;  // in rows_, -1 when not shown
  bool reachable(const TreeNode* node) const;
  bool move(Key key);
  void select(TreeNode& node);

  std::unique_ptr<TreeNode> root_;
  std::vector<std::unique_ptr<TreeNode>> retired_;  // replaced roots, destroyed at the next draw
  std::vector<Row> rows_;                           // rebuilt before each use
  TreeNode* current_ = nullptr;
  int scrollRow_ = 0;
  bool followCurrent_ = true;  // scroll so the current node shows (off after a wheel scroll)
  bool graphics_ = true;
  Color graphicsColor_ = theme::Graphics;
  std::function<void(TreeNode&)> selected_;
};

}  // namespace tui
