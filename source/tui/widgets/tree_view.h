#pragma once

#include <any>
#include <cstdint>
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

  // Counts the changes to the shape of the tree (children, expansion, indent); kept by the root,
  // so a view can tell that the rows it laid out are still current.
  std::uint64_t revision() const { return revision_; }

 private:
  void touch();  // bumps the revision of the topmost ancestor

  std::string text_;
  Color color_ = theme::PrimaryText;
  std::any reference_;
  bool selectable_ = true;
  bool expanded_ = true;
  int indent_ = 2;
  TreeNode* parent_ = nullptr;
  std::uint64_t revision_ = 0;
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
  // Laid out again only when the tree changed shape, so keys stay cheap on a huge tree.
  void refreshRows();
  int rowOf(const TreeNode* node);  // in rows_, -1 when not shown
  bool reachable(const TreeNode* node) const;
  bool move(Key key);
  void select(TreeNode& node);

  std::unique_ptr<TreeNode> root_;
  std::vector<std::unique_ptr<TreeNode>> retired_;  // replaced roots, destroyed at the next draw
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
};

}  // namespace tui
