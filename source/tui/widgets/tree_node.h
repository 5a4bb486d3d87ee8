#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tui/widgets/box.h"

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

}  // namespace tui
