#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tui/widgets/input_field.h"
#include "tui/widgets/tree_view.h"

namespace kvn {

// The browsing model of the path browser: the current path, the tree of the machine's roots and
// folders, and the path field, with the rules for listing folders, navigating to a typed path and
// starting over. The pop-up around it (buttons, frame, page) lives in gui_browser.cpp.

// The record attached to every node that stands for something on disk (roots excepted).
struct ref {
  bool isDir = false;   // a folder or a drive
  std::string refPath;  // the entry's full path; for a drive its root ("C:\")
};

// What the view needs from its surroundings; empty members fall back to the system's own.
struct BrowserServices {
  // The clipboard's text, the empty text when it holds none (default: the system clipboard).
  std::function<std::string()> readClipboard;
  // Told the platform's text when a folder cannot be read, and a refusal of a path longer than the
  // system takes (default: nothing is shown).
  std::function<void(const std::string&)> reportError;
};

class BrowserView {
 public:
  BrowserView(bool showFiles, BrowserServices services);
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

  // The current path: what "Confirm" delivers. Empty at the start and after a reset.
  const std::string& getPath() const { return filePath; }
  // Rebuilds the tree from the machine's roots and empties the current path and the field.
  void reset();

  tui::TreeView& tree() const { return *pathTree; }
  tui::InputField& field() const { return *pathField; }

  // Hand the widgets to the layout that shows them. Their handlers call back into this view, so the
  // view must live as long as they receive events (the browser's frame owns both).
  std::unique_ptr<tui::TreeView> takeTree() { return std::move(ownedTree_); }
  std::unique_ptr<tui::InputField> takeField() { return std::move(ownedField_); }

 private:
  // Lists `folder` as children of `node`; a folder that cannot be read leaves the node childless
  // and is reported.
  void add(tui::TreeNode& node, const std::string& folder);
  // Navigates to `path`: its folder (a file's folder) becomes the new root, listed.
  void update(const std::string& path);
  void choose(tui::TreeNode& node);
  std::optional<tui::KeyEvent> fieldKey(const tui::KeyEvent& key);
  // Says that a path typed, pasted or taken from the clipboard was longer than the system takes.
  void refuseLongPath();

  std::string filePath;
  tui::TreeView* pathTree = nullptr;
  tui::InputField* pathField = nullptr;

  bool showFiles_;
  BrowserServices services_;
  std::unique_ptr<tui::TreeView> ownedTree_;
  std::unique_ptr<tui::InputField> ownedField_;
};

// A new view, already reset, with its handlers installed.
std::unique_ptr<BrowserView> NewBrowserView(bool showFiles, BrowserServices services = {});

}  // namespace kvn
