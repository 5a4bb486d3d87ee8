#include "install/deployment.tool/util_browser.h"

#include <utility>

#include "platform/clipboard.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/path_limits.h"
#include "base/path.h"

namespace kvn {

namespace {

// Roots are green; drives and folders light grey (250 of the 256-colour palette); files red.
constexpr tui::Color rootColor = tui::colors::Green;
constexpr tui::Color folderColor = tui::Color::palette(250);
constexpr tui::Color fileColor = tui::colors::Red;

std::unique_ptr<tui::TreeNode> makeNode(std::string text, tui::Color color) {
  auto node = std::make_unique<tui::TreeNode>(std::move(text));
  node->setColor(color).setIndent(2).setExpanded(true).setSelectable(true);
  return node;
}

}  // namespace

BrowserView::BrowserView(bool showFiles, BrowserServices services)
    : showFiles_(showFiles), services_(std::move(services)) {
  if (!services_.readClipboard) services_.readClipboard = [] { return platform::readClipboard(); };

  ownedTree_ = std::make_unique<tui::TreeView>();
  pathTree = ownedTree_.get();
  pathTree->setGraphics(true);
  pathTree->setBorder(true);
  pathTree->setPadding(1, 1, 1, 1);

  ownedField_ = std::make_unique<tui::InputField>();
  pathField = ownedField_.get();
  pathField->setLabel("Path: ");
  pathField->setPlaceholder("_");
  pathField->setPlaceholderStyle(tui::Style{tui::colors::White, tui::theme::FieldBackground});
  pathField->setFieldStyle(tui::Style{tui::colors::White, tui::colors::Red});
  pathField->setBackgroundColor(tui::colors::Black);
  pathField->setPadding(0, 0, 1, 1);

  // The view is never moved (it is made on the heap and not copyable), so the handlers may keep it.
  pathTree->setSelectedHandler([this](tui::TreeNode& node) { choose(node); });
  pathField->setKeyCapture([this](const tui::KeyEvent& key) { return fieldKey(key); });
  // No path longer than the system takes: typing or pasting past it is refused, never cut.
  pathField->setLengthLimit(platform::longestPath, [](std::string_view text) { return platform::pathLength(text); });
  pathField->setRefusedHandler([this] { refuseLongPath(); });
}

void BrowserView::reset() {
  auto root = makeNode("System", rootColor);
  for (const platform::RootEntry& drive : platform::probeRoots()) {
    auto node = makeNode(drive.text, folderColor);
    node->setReference(ref{true, drive.path});
    root->addChild(std::move(node));
  }
  filePath.clear();
  tui::TreeNode* rootNode = root.get();
  pathTree->setRoot(std::move(root));
  pathTree->setCurrentNode(rootNode);
  pathField->setText("");
}

void BrowserView::add(tui::TreeNode& node, const std::string& folder) {
  platform::ListResult listing = platform::listFolder(folder);
  if (listing.error.failed()) {
    if (services_.reportError) services_.reportError(listing.error.message());
    return;
  }
  for (platform::FolderEntry& entry : listing.entries) {
    const bool isDir = entry.kind == platform::FileKind::Folder;
    if (!isDir && !showFiles_) continue;  // folders-only: files are not added at all
    std::string full = base::joinPath(folder, entry.name);
    auto child = makeNode(std::move(entry.name), isDir ? folderColor : fileColor);
    child->setReference(ref{isDir, std::move(full)});
    node.addChild(std::move(child));
  }
}

void BrowserView::update(const std::string& path) {
  platform::StatusResult status = platform::queryStatus(path, platform::FollowLinks::Yes);
  if (status.error.failed()) return;  // no such path: nothing changes, nothing is shown
  // Used as typed (a relative path stays relative); a file gives way to its folder.
  std::string folder =
      status.status.kind == platform::FileKind::Folder ? path : base::parentFolder(path);

  auto root = makeNode(folder, rootColor);
  tui::TreeNode* rootNode = root.get();
  pathTree->setRoot(std::move(root));
  pathTree->setCurrentNode(rootNode);
  filePath = folder;
  pathField->setText(folder);
  add(*rootNode, folder);
}

void BrowserView::choose(tui::TreeNode& node) {
  const ref* record = std::any_cast<ref>(&node.reference());
  if (record == nullptr) return;  // a root: nothing at all changes
  filePath = record->refPath;
  pathField->setText(filePath);
  if (!node.children().empty()) {
    node.setExpanded(!node.expanded());  // listed before: toggle, never list twice
  } else if (record->isDir) {
    add(node, record->refPath);
  }
}

std::optional<tui::KeyEvent> BrowserView::fieldKey(const tui::KeyEvent& key) {
  if (key.key == tui::Key::Enter) {
    update(pathField->text());
  } else if (key.isCtrl('v')) {
    // A path copied as a whole line brings its line break along; taken literally it names nothing.
    std::string pasted = services_.readClipboard();
    pasted.erase(pasted.find_last_not_of("\r\n") + 1);
    if (platform::pathLength(pasted) > platform::longestPath) {
      refuseLongPath();
      return key;
    }
    pathField->setText(pasted);
    update(pasted);
  }
  return key;  // the field edits as usual; Enter and Ctrl+V do nothing more there
}

void BrowserView::refuseLongPath() {
  if (services_.reportError) {
    services_.reportError("path too long: the longest path this system takes is " + platform::longestPathText());
  }
}

std::unique_ptr<BrowserView> NewBrowserView(bool showFiles, BrowserServices services) {
  auto view = std::make_unique<BrowserView>(showFiles, std::move(services));
  view->reset();
  return view;
}

}  // namespace kvn
