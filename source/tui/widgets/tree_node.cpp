/*
 * Holds one node's display data and owns its children. Each change to the shape of the tree (a
 * real change of expansion, an indent, adding or clearing children) calls touch(), which follows
 * parent_ links to the root and raises the root's revision_. Only the root's counter is meant to
 * be read.
 */
#include "tui/widgets/tree_node.h"

#include <algorithm>

#include "tui/core/graveyard.h"

namespace tui {

TreeNode::TreeNode(std::string text) : text_(std::move(text)) {}

TreeNode& TreeNode::setText(std::string text) {
  text_ = std::move(text);
  return *this;
}
TreeNode& TreeNode::setColor(Color color) {
  color_ = color;
  return *this;
}
TreeNode& TreeNode::setReference(std::any reference) {
  reference_ = std::move(reference);
  return *this;
}
TreeNode& TreeNode::setSelectable(bool on) {
  selectable_ = on;
  return *this;
}
TreeNode& TreeNode::setExpanded(bool on) {
  // Setting the same state again leaves the revision unchanged.
  if (expanded_ != on) touch();
  expanded_ = on;
  return *this;
}
TreeNode& TreeNode::setIndent(int cells) {
  // A negative indent is stored as 0; the revision rises even when the value stays the same.
  indent_ = std::max(0, cells);
  touch();
  return *this;
}
TreeNode* TreeNode::addChild(std::unique_ptr<TreeNode> child) {
  // The child's own revision_ is not carried over; from now on its changes count at this node's
  // root.
  child->parent_ = this;
  children_.push_back(std::move(child));
  touch();
  return children_.back().get();
}
void TreeNode::clearChildren() {
  // A child may be the node whose selected handler is running: the children are retired.
  for (auto& child : children_) retire(std::move(child));
  children_.clear();
  touch();
}
void TreeNode::touch() {
  TreeNode* top = this;
  while (top->parent_) top = top->parent_;
  ++top->revision_;
}

}  // namespace tui
