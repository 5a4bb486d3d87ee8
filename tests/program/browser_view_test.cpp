// The browsing model: listing, choosing nodes, navigating to typed and pasted paths, starting over.
// Driven through the widgets' own key handling, as the user drives them.

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <string>
#include <vector>

#include "browser_fixture.h"
#include "install/deployment.tool/util_browser.h"
#include "platform/folder_listing.h"
#include "base/path.h"

namespace {

using browser_test::TempTree;
using kvn::BrowserServices;
using kvn::BrowserView;
using kvn::NewBrowserView;
using kvn::ref;

const tui::Color green = tui::colors::Green;
const tui::Color grey = tui::Color::palette(250);
const tui::Color red = tui::colors::Red;

void ignoreFocus(tui::Widget*) {}

void press(tui::Widget& widget, const tui::KeyEvent& key) { widget.deliverKey(key, ignoreFocus); }

void choose(BrowserView& view, tui::TreeNode& node) {
  view.tree().setCurrentNode(&node);
  press(view.tree(), tui::KeyEvent::of(tui::Key::Enter));
}

// Sends one key event per byte of the text, as a user's typing does. The cast through unsigned
// char keeps bytes above 127, such as those of multi-byte UTF-8 characters, from turning into
// negative values.
void typeText(BrowserView& view, const std::string& text) {
  for (char c : text) press(view.field(), tui::KeyEvent::character(static_cast<unsigned char>(c)));
}

// Replaces the field's text and presses Enter in it.
void navigate(BrowserView& view, const std::string& path) {
  // setText swaps the whole text without sending any key events, so only the Enter that follows
  // makes the view act on the path.
  view.field().setText(path);
  press(view.field(), tui::KeyEvent::of(tui::Key::Enter));
}

// Returns the first child whose text matches exactly, or nullptr, so callers can assert the node
// exists before dereferencing it.
tui::TreeNode* child(tui::TreeNode& node, const std::string& text) {
  for (const auto& c : node.children())
    if (c->text() == text) return c.get();
  return nullptr;
}

// Keeps the children in tree order, so comparing against a vector checks both the names and their
// order.
std::vector<std::string> childTexts(const tui::TreeNode& node) {
  std::vector<std::string> texts;
  for (const auto& c : node.children()) texts.push_back(c->text());
  return texts;
}

// The pointer form of any_cast yields nullptr when the reference is empty or holds something other
// than a ref. Tests can therefore assert that a record is present, while root nodes such as
// "System" hold none.
const ref* recordOf(const tui::TreeNode& node) { return std::any_cast<ref>(&node.reference()); }

// Folders and files whose names sort differently by bytes than by letters, a wide-character name,
// an empty folder and a folder with content.
void populate(const TempTree& tree) {
  // "Beta" and "Zeta.txt" start with capitals, so in byte order they come before "alpha" and
  // "apple.txt", which letter order would not do.
  tree.folder("Beta");
  tree.folder("alpha/inner");
  tree.file("alpha/notes.txt");
  tree.folder("empty");
  tree.folder("日本語フォルダ");
  tree.file("Zeta.txt");
  tree.file("apple.txt");
}

// Before any navigation the view shows a "System" root with no record. That root is the current
// node, and it has one child per entry from platform::probeRoots, in the same order.
TEST(BrowserView, OpensOnTheSystemRootWithOneNodePerMachineRoot) {
  auto view = NewBrowserView(false);
  tui::TreeNode* root = view->tree().root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(), "System");
  EXPECT_EQ(root->color(), green);
  EXPECT_FALSE(root->reference().has_value());
  EXPECT_EQ(view->tree().currentNode(), root);

  // The expected machine roots come from the same probe the view is compared against, and the test
  // needs at least one of them.
  const std::vector<platform::RootEntry> roots = platform::probeRoots();
  ASSERT_FALSE(roots.empty());
  ASSERT_EQ(root->children().size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const tui::TreeNode& drive = *root->children()[i];
    SCOPED_TRACE(roots[i].path);
    EXPECT_EQ(drive.text(), roots[i].text);
    EXPECT_EQ(drive.color(), grey);
    ASSERT_NE(recordOf(drive), nullptr);
    EXPECT_TRUE(recordOf(drive)->isDir);
    EXPECT_EQ(recordOf(drive)->refPath, roots[i].path);
  }
  // Indent, expansion and selectability are checked only on the system root and on the first
  // machine root.
  for (const tui::TreeNode* node : {root, root->children().front().get()}) {
    EXPECT_EQ(node->indent(), 2);
    EXPECT_TRUE(node->expanded());
    EXPECT_TRUE(node->selectable());
  }
  // Nothing has been chosen or navigated to yet, so both the path and the field are empty.
  EXPECT_EQ(view->getPath(), "");
  EXPECT_EQ(view->field().text(), "");
}

TEST(BrowserView, ListsInByteOrderFoldersOnlyOrFoldersAndFiles) {
  TempTree tree;
  populate(tree);
  struct Case {
    bool showFiles;
    std::vector<std::string> names;
  };
  // Expected children in byte order: capitals first, then lower case, then the multi-byte name,
  // whose leading byte is above every ASCII byte. Without files, "Zeta.txt" and "apple.txt" drop
  // out and the folder order is unchanged.
  const Case cases[] = {
      {false, {"Beta", "alpha", "empty", "日本語フォルダ"}},
      {true, {"Beta", "Zeta.txt", "alpha", "apple.txt", "empty", "日本語フォルダ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showFiles ? "folders and files" : "folders only");
    auto view = NewBrowserView(c.showFiles);
    navigate(*view, tree.path());
    tui::TreeNode* root = view->tree().root();
    EXPECT_EQ(root->text(), tree.path());
    EXPECT_EQ(root->color(), green);
    EXPECT_FALSE(root->reference().has_value());
    ASSERT_EQ(childTexts(*root), c.names);
    for (const auto& node : root->children()) {
      SCOPED_TRACE(node->text());
      // In populate, only the .txt names are files, so the suffix tells which kind each node
      // should be.
      const bool isFile = node->text().ends_with(".txt");
      ASSERT_NE(recordOf(*node), nullptr);
      EXPECT_EQ(recordOf(*node)->isDir, !isFile);
      // Each child's record holds the listed folder joined with the child's name, so an absolute
      // listing gives absolute child paths.
      EXPECT_EQ(recordOf(*node)->refPath, base::joinPath(tree.path(), node->text()));
      EXPECT_EQ(node->color(), isFile ? red : grey);
      EXPECT_TRUE(node->selectable());
      EXPECT_TRUE(node->expanded());
      EXPECT_EQ(node->indent(), 2);
    }
  }
}

// Choosing the tree's root, whether it is "System" or a navigated folder, must leave the path, the
// field's text and the listing exactly as they were.
TEST(BrowserView, ChoosingARootChangesNothing) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(false);
  tui::TreeNode* system = view->tree().root();
  const std::size_t drives = system->children().size();
  // Text typed before the choice must survive it, which shows the choice did not rewrite the
  // field.
  typeText(*view, "typed");
  choose(*view, *system);
  EXPECT_EQ(view->getPath(), "");
  EXPECT_EQ(view->field().text(), "typed");
  EXPECT_TRUE(system->expanded());
  EXPECT_EQ(system->children().size(), drives);

  navigate(*view, tree.path());
  tui::TreeNode* root = view->tree().root();
  view->field().setText("typed again");
  choose(*view, *root);
  EXPECT_EQ(view->getPath(), tree.path());
  EXPECT_EQ(view->field().text(), "typed again");
  EXPECT_TRUE(root->expanded());
  // Four children are the four folders from populate, since this view lists folders only.
  EXPECT_EQ(root->children().size(), 4u);
}

// The first choice of a folder lists it and sets the path. Each later choice only toggles its
// expansion and never lists it again.
TEST(BrowserView, ChoosingAFolderListsItOnceThenToggles) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(true);
  navigate(*view, tree.path());
  tui::TreeNode* alpha = child(*view->tree().root(), "alpha");
  ASSERT_NE(alpha, nullptr);

  choose(*view, *alpha);
  EXPECT_EQ(view->getPath(), tree.path("alpha"));
  EXPECT_EQ(view->field().text(), tree.path("alpha"));
  // After a choice, the cursor sits at the end of the new path, ready for further typing.
  EXPECT_EQ(view->field().cursorOffset(), tree.path("alpha").size());
  EXPECT_EQ(childTexts(*alpha), (std::vector<std::string>{"inner", "notes.txt"}));
  EXPECT_TRUE(alpha->expanded());

  // Expected expansion after each further choice: it starts expanded after listing, so three
  // choices give collapsed, expanded, collapsed.
  const bool expected[] = {false, true, false};
  for (bool expanded : expected) {
    choose(*view, *alpha);
    EXPECT_EQ(alpha->expanded(), expanded);
    EXPECT_EQ(alpha->children().size(), 2u) << "a listed folder is never listed again";
  }
}

TEST(BrowserView, ChoosingAFileOrAnEmptyFolderOnlySetsThePath) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(true);
  navigate(*view, tree.path());
  // "empty" is chosen twice to show that choosing a childless folder again does not collapse it:
  // it stays expanded with no children.
  for (const char* name : {"Zeta.txt", "empty", "empty"}) {
    SCOPED_TRACE(name);
    tui::TreeNode* node = child(*view->tree().root(), name);
    ASSERT_NE(node, nullptr);
    choose(*view, *node);
    EXPECT_EQ(view->getPath(), tree.path(name));
    EXPECT_EQ(view->field().text(), tree.path(name));
    EXPECT_TRUE(node->children().empty());
    EXPECT_TRUE(node->expanded());
  }
}

TEST(BrowserView, ATypedPathThatCannotBeQueriedChangesNothing) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(false);
  navigate(*view, tree.path());
  tui::TreeNode* root = view->tree().root();
  // A missing path, a path under a missing folder and an empty string are each expected to leave
  // the very same root node and the previous path.
  for (const std::string& typed : {tree.path("missing"), tree.path("missing/deeper"), std::string()}) {
    SCOPED_TRACE(typed);
    navigate(*view, typed);
    EXPECT_EQ(view->tree().root(), root);
    EXPECT_EQ(view->getPath(), tree.path());
    EXPECT_EQ(view->field().text(), typed) << "the field keeps what was typed";
  }
}

// A typed file moves the view to its parent folder. This view lists folders only, so "notes.txt"
// is absent and only "inner" remains; the new root becomes the current node.
TEST(BrowserView, ATypedFileNavigatesToItsFolder) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(false);
  navigate(*view, tree.path("alpha/notes.txt"));
  EXPECT_EQ(view->tree().root()->text(), tree.path("alpha"));
  EXPECT_EQ(view->getPath(), tree.path("alpha"));
  EXPECT_EQ(view->field().text(), tree.path("alpha"));
  EXPECT_EQ(childTexts(*view->tree().root()), std::vector<std::string>{"inner"});
  EXPECT_EQ(view->tree().currentNode(), view->tree().root());
}

// The working folder is switched to the temporary tree so that relative names resolve inside it;
// the previous one is put back at the end.
TEST(BrowserView, RelativePathsStayRelative) {
  TempTree tree;
  populate(tree);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(browser_test::fromUtf8(tree.path()));
  auto view = NewBrowserView(true);

  navigate(*view, "alpha");
  EXPECT_EQ(view->getPath(), "alpha");
  ASSERT_NE(child(*view->tree().root(), "inner"), nullptr);
  // A relative path stays relative in child records too: "inner" is recorded as "alpha" joined
  // with "inner", with no absolute prefix.
  EXPECT_EQ(recordOf(*child(*view->tree().root(), "inner"))->refPath, base::joinPath("alpha", "inner"));

  navigate(*view, "Zeta.txt");  // a file's folder computed from the text alone
  // The expected path is whatever base::parentFolder gives for the bare name, and listing it from
  // the working folder must still show "Zeta.txt".
  EXPECT_EQ(view->getPath(), base::parentFolder("Zeta.txt"));
  EXPECT_NE(child(*view->tree().root(), "Zeta.txt"), nullptr);
  std::filesystem::current_path(previous);
}

// Keys typed into the field only edit its text. The text is appended at the end because navigation
// left the cursor there, and the path changes only on Enter.
TEST(BrowserView, TypingAloneDoesNotChangeThePath) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(false);
  navigate(*view, tree.path());
  typeText(*view, "/beta");
  EXPECT_EQ(view->field().text(), tree.path() + "/beta");
  EXPECT_EQ(view->getPath(), tree.path());
}

TEST(BrowserView, CtrlVReplacesTheFieldAndNavigates) {
  TempTree tree;
  populate(tree);
  struct Case {
    std::string clipboard;
    std::string field;      // the field's text afterwards
    std::string path;       // current path afterwards
    std::string rootText;   // tree root afterwards
  };
  // Columns: clipboard content, then the expected field text, path and root text. An unusable
  // clipboard still replaces the field, while the previous path and root stay.
  const Case cases[] = {
      {tree.path("alpha"), tree.path("alpha"), tree.path("alpha"), tree.path("alpha")},
      {"", "", tree.path(), tree.path()},  // empty or unreadable clipboard
      {tree.path("nowhere"), tree.path("nowhere"), tree.path(), tree.path()},
      // A path copied as a whole line: its trailing line breaks are dropped, so it is found.
      {tree.path("alpha") + "\r\n", tree.path("alpha"), tree.path("alpha"), tree.path("alpha")},
      {tree.path("alpha") + "\n\n", tree.path("alpha"), tree.path("alpha"), tree.path("alpha")},
      {"\r\n", "", tree.path(), tree.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("clipboard: " + c.clipboard);
    std::string clipboard = c.clipboard;
    // The clipboard service reads the local string by reference, and the report service is left
    // empty.
    auto view = NewBrowserView(false, BrowserServices{[&clipboard] { return clipboard; }, {}});
    navigate(*view, tree.path());
    // This text must be discarded entirely by the paste, not merged with the clipboard.
    view->field().setText("typed before");
    press(view->field(), tui::KeyEvent::ctrl('v'));
    EXPECT_EQ(view->field().text(), c.field) << "the clipboard replaces the whole text";
    EXPECT_EQ(view->field().cursorOffset(), c.field.size());
    EXPECT_EQ(view->getPath(), c.path);
    EXPECT_EQ(view->tree().root()->text(), c.rootText);
  }
}

TEST(BrowserView, ResetReturnsToTheMachineRoots) {
  TempTree tree;
  populate(tree);
  auto view = NewBrowserView(false);
  // The machine-root names are captured before navigating, so the view after reset can be compared
  // with its first state.
  const std::vector<std::string> drives = childTexts(*view->tree().root());
  navigate(*view, tree.path());
  choose(*view, *child(*view->tree().root(), "alpha"));
  view->reset();
  EXPECT_EQ(view->tree().root()->text(), "System");
  EXPECT_EQ(childTexts(*view->tree().root()), drives);
  EXPECT_EQ(view->tree().currentNode(), view->tree().root());
  EXPECT_EQ(view->getPath(), "");
  EXPECT_EQ(view->field().text(), "");
}

// A folder that vanished after its parent was listed cannot be read: the node stays childless, the
// reason is reported and browsing goes on.
TEST(BrowserView, AFolderThatCannotBeReadIsReportedAndLeftEmpty) {
  TempTree tree;
  populate(tree);
  std::vector<std::string> reports;
  auto view = NewBrowserView(false, BrowserServices{{}, [&](const std::string& m) { reports.push_back(m); }});
  navigate(*view, tree.path());
  // The folder is removed only after its parent was listed, so its node still exists but reading
  // it fails when it is chosen.
  tree.remove("alpha");
  tui::TreeNode* alpha = child(*view->tree().root(), "alpha");
  choose(*view, *alpha);
  // Exactly one report comes from the failed listing. Its text is only required to be non-empty.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].empty());
  EXPECT_TRUE(alpha->children().empty());
  // The path is set even though listing failed, as for any chosen folder.
  EXPECT_EQ(view->getPath(), tree.path("alpha"));

  // Browsing continues normally afterwards, and a readable folder adds no further report.
  choose(*view, *child(*view->tree().root(), "Beta"));
  EXPECT_EQ(view->getPath(), tree.path("Beta"));
  EXPECT_EQ(reports.size(), 1u);
}

TEST(BrowserView, AFolderWithoutReadPermissionIsReported) {
  TempTree tree;
  populate(tree);
  namespace fs = std::filesystem;
  // All permission bits are removed from "Beta". If listFolder can still read it, the check is
  // meaningless here, so the test is skipped.
  fs::permissions(browser_test::fromUtf8(tree.path("Beta")), fs::perms::none);
  if (platform::listFolder(tree.path("Beta")).error.ok())
    GTEST_SKIP() << "permission bits do not stop this user (root, or a system without them)";
  std::vector<std::string> reports;
  auto view = NewBrowserView(false, BrowserServices{{}, [&](const std::string& m) { reports.push_back(m); }});
  navigate(*view, tree.path("Beta"));
  // Permissions are restored right after navigating, so the folder is readable again for the
  // remaining steps.
  fs::permissions(browser_test::fromUtf8(tree.path("Beta")), fs::perms::owner_all);
  EXPECT_EQ(view->getPath(), tree.path("Beta"));
  EXPECT_TRUE(view->tree().root()->children().empty());
  EXPECT_EQ(reports.size(), 1u);
}

TEST(BrowserView, WideCharacterNamesArePathsLikeAnyOther) {
  TempTree tree;
  populate(tree);
  // A child is added inside the wide-character folder, so choosing that folder must list a
  // wide-character name too.
  tree.folder("日本語フォルダ/子");
  auto view = NewBrowserView(false);
  navigate(*view, tree.path());
  tui::TreeNode* wide = child(*view->tree().root(), "日本語フォルダ");
  ASSERT_NE(wide, nullptr);
  choose(*view, *wide);
  EXPECT_EQ(view->field().text(), tree.path("日本語フォルダ"));
  EXPECT_EQ(childTexts(*wide), std::vector<std::string>{"子"});
}

}  // namespace
