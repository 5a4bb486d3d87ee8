/*
 * Checks TreeView: the drawn rows with their connecting lines, indents and colours, and moving the
 * current node by keys among visible selectable nodes. It covers running the selected handler on
 * Enter, space and click, and a handler that swaps the tree or drops the chosen node. It also
 * covers wheel scrolling, very large trees and type-ahead search by typed letters. The Tree
 * fixture builds a fixed tree and records the text of each node the handler receives. NamesTree
 * builds a flat list under one root and drives type-ahead on a clock the test sets, so timing is
 * exact.
 */
#include "tui/widgets/tree_view.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "harness.h"

namespace tui {
namespace {

using testing::Harness;

// The colour given to the non-root nodes; checks against it tell node text and its highlight apart
// from the white lines.
const Color kGrey = Color::palette(250);

// Returns a node with the given text and colour, owned by the caller until it is added to a parent
// or set as the root.
std::unique_ptr<TreeNode> node(const std::string& text, Color color = kGrey) {
  auto n = std::make_unique<TreeNode>(text);
  n->setColor(color);
  return n;
}

// System ─ A ─ foo, bar; C ─ deep ─ deeper; D
struct Tree {
  Harness h;
  TreeView* view = nullptr;
  // Raw pointers into the tree that the view owns after setRoot; each stays valid only while its
  // node remains in the tree.
  TreeNode *system, *a, *foo, *bar, *c, *deep, *deeper, *d;
  std::vector<std::string> selected;

  explicit Tree(int height = 10) : h(20, height) {
    auto root = node("System", colors::Green);
    system = root.get();
    a = system->addChild(node("A"));
    foo = a->addChild(node("foo"));
    bar = a->addChild(node("bar"));
    c = system->addChild(node("C"));
    deep = c->addChild(node("deep"));
    deeper = deep->addChild(node("deeper"));
    d = system->addChild(node("D"));
    auto tree = std::make_unique<TreeView>();
    tree->setRoot(std::move(root));
    // The handler captures this, so a Tree must stay where it was built.
    tree->setSelectedHandler([this](TreeNode& n) { selected.push_back(n.text()); });
    view = h.show(std::move(tree));
  }
};

TEST(TreeView, DrawsNodesWithConnectingLinesAndColours) {
  Tree t;
  EXPECT_EQ(t.h.rows(0, 8), (std::vector<std::string>{"System", "├─A", "│ ├─foo", "│ └─bar", "├─C", "│ └─deep",
                                                       "│   └─deeper", "└─D", ""}));
  // Cell 0 of row 1 is the ├ line and cell 2 is the A label.
  EXPECT_EQ(t.h.fg(0, 1), colors::White);  // lines
  EXPECT_EQ(t.h.fg(2, 1), kGrey);
  // The current node (the root at first) is shown reversed.
  EXPECT_EQ(t.h.bg(0, 0), colors::Green);
  EXPECT_EQ(t.h.fg(0, 0), colors::Black);
  EXPECT_EQ(t.h.bg(2, 1), colors::Black);

  t.c->setExpanded(false);
  t.a->setIndent(4);
  t.view->setGraphics(false);
  t.h.redraw();
  // Collapsing C hides deep and deeper. A's indent of 4 moves A to column 4, while foo and bar
  // keep a 2-column step beneath it. With graphics off the lines become blanks.
  EXPECT_EQ(t.h.rows(0, 5), (std::vector<std::string>{"System", "    A", "      foo", "      bar", "  C", "  D"}));
}

TEST(TreeView, KeysMoveAmongVisibleSelectableNodes) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    const char* current;
  };
  // With 6 rows and bar unselectable, the visible order is System, A, foo, bar, C, deep, deeper,
  // D. PageDown from System moves 6 rows to deeper, and PageUp from D at row 7 goes to row 1,
  // which is A. With C collapsed, five downs go A, foo, C, D and then stay on D.
  const Case cases[] = {
      {"down", {Key::Down}, "A"},
      {"right is down", {Key::Right, Key::Right}, "foo"},
      {"up at the top stays", {Key::Up}, "System"},
      {"left is up", {Key::Down, Key::Down, Key::Left}, "A"},
      {"unselectable bar is skipped", {Key::Down, Key::Down, Key::Down}, "C"},
      {"end", {Key::End}, "D"},
      {"end then home", {Key::End, Key::Home}, "System"},
      {"page down by the view height", {Key::PageDown}, "deeper"},
      {"page down at the end", {Key::PageDown, Key::PageDown}, "D"},
      {"page up", {Key::End, Key::PageUp}, "A"},
      {"collapsed children are passed over", {Key::Down, Key::Down, Key::Down, Key::Down, Key::Down}, "D"},
  };
  for (const Case& c : cases) {
    Tree t(6);
    t.bar->setSelectable(false);
    // Only the case whose name starts with collapsed runs on a collapsed C.
    if (std::string(c.name).starts_with("collapsed")) t.c->setExpanded(false);
    for (Key key : c.keys) t.h.press(key);
    ASSERT_NE(t.view->currentNode(), nullptr) << c.name;
    EXPECT_EQ(t.view->currentNode()->text(), c.current) << c.name;
  }
}

TEST(TreeView, EnterSpaceAndClickRunTheSelectedHandler) {
  Tree t;
  t.h.press(Key::Down);
  t.h.press(Key::Enter);
  t.h.press(Key::Down);
  t.h.type(" ");
  // Row 4 is C's row; column 4 lies past its label, yet the click still chooses C and makes it
  // current.
  t.h.click(4, 4);  // "C"
  t.bar->setSelectable(false);
  t.h.click(4, 3);  // "bar": not selectable, nothing runs
  EXPECT_EQ(t.selected, (std::vector<std::string>{"A", "foo", "C"}));
  EXPECT_EQ(t.view->currentNode(), t.c);
}

TEST(TreeView, HandlerMayReplaceTheTreeOrDropTheCurrentNode) {
  Tree t;
  t.view->setSelectedHandler([&](TreeNode& n) {
    if (n.text() == "A") {
      auto root = node("/home", colors::Green);
      root->addChild(node("user"));
      t.view->setRoot(std::move(root));
      t.selected.push_back(n.text());  // still valid: a replaced tree lives until after the event
    } else {
      n.parent()->clearChildren();  // drops the node being chosen
      t.selected.push_back(n.text());  // still valid: retired, destroyed after the event
    }
  });
  t.h.press(Key::Down);
  t.h.press(Key::Enter);
  // Replacing the tree makes its new root the current node.
  EXPECT_EQ(t.view->currentNode(), t.view->root());
  EXPECT_EQ(t.h.rows(0, 2), (std::vector<std::string>{"/home", "└─user", ""}));
  // Down reaches user, and Enter's handler clears the root's children. That drops user, so the
  // current node falls back to the root.
  t.h.press(Key::Down);
  t.h.press(Key::Enter);
  EXPECT_EQ(t.view->currentNode(), t.view->root());
  EXPECT_EQ(t.h.rows(0, 1), (std::vector<std::string>{"/home", ""}));
  EXPECT_EQ(t.selected, (std::vector<std::string>{"A", "user"}));
}

TEST(TreeView, ChangesMadeBetweenEventsShowAndADroppedCurrentNodeFallsBackToTheRoot) {
  Tree t;
  t.d->addChild(node("new"));
  t.h.redraw();
  EXPECT_EQ(t.h.rows(7, 8), (std::vector<std::string>{"└─D", "  └─new"}));
  t.h.press(Key::Down);
  t.h.press(Key::Down);
  ASSERT_EQ(t.view->currentNode(), t.foo);
  // Changed between events while foo is current. The next key finds foo gone and makes the root
  // current, which Enter then chooses.
  t.a->clearChildren();
  t.h.press(Key::Enter);
  EXPECT_EQ(t.view->currentNode(), t.system);
  EXPECT_EQ(t.selected, std::vector<std::string>{"System"});
  EXPECT_EQ(t.h.rows(1, 2), (std::vector<std::string>{"├─A", "├─C"}));
}

TEST(TreeView, WheelScrollsWithoutMovingTheCurrentNode) {
  Tree t(3);
  t.h.wheel(1, 1, MouseButton::WheelDown);
  t.h.wheel(1, 1, MouseButton::WheelDown);
  // Two notches scroll two rows, so the view starts at foo while the current node stays the root,
  // off screen.
  EXPECT_EQ(t.h.rows(0, 2), (std::vector<std::string>{"│ ├─foo", "│ └─bar", "├─C"}));
  EXPECT_EQ(t.view->currentNode(), t.system);
  t.h.press(Key::Down);  // a key brings the current node back into view
  // Down makes A current and scrolls it onto the top row, whose first cell is A's ├.
  EXPECT_EQ(t.h.row(0).substr(0, 3), "├");
}

TEST(TreeView, HundredThousandChildrenScrollToTheEnd) {
  Harness h(30, 12);
  auto root = node("big", colors::Green);
  for (int i = 0; i < 100000; ++i) root->addChild(node("entry" + std::to_string(i)));
  auto tree = std::make_unique<TreeView>();
  tree->setRoot(std::move(root));
  TreeView* view = h.show(std::move(tree));
  h.press(Key::End);
  // End makes the last child current and scrolls so that it sits on the bottom row, row 11 of 12.
  EXPECT_EQ(view->currentNode()->text(), "entry99999");
  EXPECT_EQ(h.rows(10, 11), (std::vector<std::string>{"├─entry99998", "└─entry99999"}));
  h.press(Key::PageUp);
  // PageUp moves 12 rows, 99999 − 12 = 99987, and that node is now on the top row.
  EXPECT_EQ(view->currentNode()->text(), "entry99987");
  EXPECT_TRUE(h.row(0).starts_with("├─entry99987 ")) << h.row(0);
}

// A tree of names to jump among, on a clock the test moves: each key is typed `after` ms after
// the one before.
struct Typed {
  std::string text;  // one key a character (UTF-8)
  // Milliseconds since the previous entry; the default of 100 keeps keys inside the one-second
  // limit.
  int after = 100;
};

struct NamesTree {
  Harness h{20, 12};
  TreeView* view = nullptr;
  // The time the view's clock returns. It starts at the clock's epoch and only type moves it.
  TreeView::Clock::time_point now{};
  std::vector<std::string> selected;

  explicit NamesTree(const std::vector<std::string>& names) {
    auto root = node("/srv", colors::Green);
    for (const std::string& name : names) root->addChild(node(name));
    auto tree = std::make_unique<TreeView>();
    tree->setRoot(std::move(root));
    tree->setClock([this] { return now; });
    tree->setSelectedHandler([this](TreeNode& n) { selected.push_back(n.text()); });
    view = h.show(std::move(tree));
  }
  // Advances the clock once per entry, then sends each UTF-8 code point of the entry's text as its
  // own character key, all at that same time.
  void type(const std::vector<Typed>& keys) {
    for (const Typed& key : keys) {
      now += std::chrono::milliseconds(key.after);
      std::size_t at = 0;
      while (at < key.text.size()) {
        char32_t rune = 0;
        // decode returns how many bytes it read, which moves at on to the next code point.
        at += base::utf8::decode(std::string_view(key.text).substr(at), rune);
        h.send(KeyEvent::character(rune));
      }
    }
  }
  // Returns (none) when there is no current node, so a failing test shows a value instead of
  // dereferencing null.
  std::string current() const { return view->currentNode() ? view->currentNode()->text() : "(none)"; }
};

TEST(TreeView, TypeAheadMovesToTheNextNodeBeginningWithWhatWasTypedWithinASecond) {
  const std::vector<std::string> names = {"Alpha", "beta", "B\xC3\xA9ta", "bravo", "d2", "d15000", "D1", "sa",
                                          "\xC3\x9F" "a", "zeta"};
  struct Case {
    const char* name;
    std::vector<Typed> keys;
    const char* current;
  };
  // From /srv, b finds beta, another b finds Béta and a third finds bravo, while a fourth wraps
  // back to beta. An r typed alone after a full second matches nothing, so beta stays. d then 1
  // moves on from d2, which does not begin with d1, to d15000, which comes before D1. d15 still
  // matches d15000. ss matches ßa because ß upper-cases to SS.
  const std::vector<Case> cases = {
      {"a letter: the first node it begins, after the current one", {{"b"}}, "beta"},
      {"keys within a second make one text", {{"b"}, {"r"}}, "bravo"},
      {"a second's pause starts a new text", {{"b"}, {"r", 1000}}, "beta"},
      {"just under a second still adds", {{"b"}, {"r", 999}}, "bravo"},
      {"case does not count", {{"B"}, {"R"}}, "bravo"},
      {"a letter outside ASCII, upper-cased by the table", {{"b"}, {"\xC3\x89"}}, "B\xC3\xA9ta"},
      {"\xC3\x9F is upper-cased to SS", {{"s"}, {"s"}, {"a"}}, "\xC3\x9F" "a"},
      {"the same letter again steps to the next it begins", {{"b"}, {"b"}, {"b"}}, "bravo"},
      {"and wraps round", {{"b"}, {"b"}, {"b"}, {"b"}}, "beta"},
      {"a longer text keeps the node while it matches", {{"d"}, {"1"}, {"5"}}, "d15000"},
      {"which may be further on", {{"d"}, {"1"}}, "d15000"},
      {"nothing begins so: the node stays", {{"b"}, {"x"}}, "beta"},
      {"no match at all", {{"q"}}, "/srv"},
      {"from the end, round to the start", {{"z"}, {"a", 2000}}, "Alpha"},
  };
  for (const Case& c : cases) {
    NamesTree t(names);
    t.type(c.keys);
    EXPECT_EQ(t.current(), c.current) << c.name;
    // Type-ahead moves the current node but never runs the selected handler.
    EXPECT_TRUE(t.selected.empty()) << c.name << ": typing chooses nothing";
  }
}

TEST(TreeView, TypeAheadLeavesTheWrittenKeysAsTheyWere) {
  NamesTree t({"Alpha", "beta", "bravo"});
  t.type({{"b"}});
  t.h.type(" ");  // space still chooses the current node
  EXPECT_EQ(t.selected, std::vector<std::string>{"beta"});
  t.h.press(Key::Down);
  EXPECT_EQ(t.current(), "bravo");
  t.h.press(Key::Enter);
  EXPECT_EQ(t.selected, (std::vector<std::string>{"beta", "bravo"}));
  // Ctrl and Alt with a letter are not typing: the tree leaves them to others.
  t.view->setCurrentNode(t.view->root());
  t.h.send(KeyEvent::character('a', ModCtrl));
  t.h.send(KeyEvent::character('a', ModAlt));
  EXPECT_EQ(t.current(), "/srv");
}

TEST(TreeView, TypeAheadSkipsHiddenAndUnselectableNodesAndShowsTheNodeFound) {
  NamesTree t({"a1", "a2", "b1"});
  TreeNode* a1 = t.view->root()->children()[0].get();
  a1->addChild(node("a-hidden"));
  a1->setExpanded(false);
  t.view->root()->children()[1]->setSelectable(false);
  // The first a finds a1. The second looks for the next node beginning with a, passes over
  // a-hidden under the collapsed a1 and the unselectable a2, and wraps back to a1.
  t.type({{"a"}, {"a"}});
  EXPECT_EQ(t.current(), "a1") << "a2 cannot be chosen and a-hidden is not shown";

  Harness h(30, 6);
  auto root = node("big", colors::Green);
  for (int i = 0; i < 100000; ++i) root->addChild(node("d" + std::to_string(i)));
  auto tree = std::make_unique<TreeView>();
  tree->setRoot(std::move(root));
  TreeView::Clock::time_point now{};
  // The clock never moves, so all six keys fall within one second and build one text. It matches
  // step by step through d7, d75, d750 and d7500 to d75000.
  tree->setClock([&now] { return now; });
  TreeView* view = h.show(std::move(tree));
  h.type("d75000");  // queued keys, handled in one go, as a quick typist's arrive
  EXPECT_EQ(view->currentNode()->text(), "d75000");
  // The view scrolls just far enough to show the found node on its bottom row, row 5 of 6.
  EXPECT_EQ(h.rows(0, 5), (std::vector<std::string>{"├─d74995", "├─d74996", "├─d74997", "├─d74998", "├─d74999", "├─d75000"}));
  EXPECT_EQ(h.bg(2, 5), kGrey) << "the node found is highlighted";
}

TEST(TreeView, WideTextIsCutByCells) {
  Harness h(8, 2);
  auto root = node("根", colors::Green);
  root->addChild(node("日本語フォルダ"));
  auto tree = std::make_unique<TreeView>();
  tree->setRoot(std::move(root));
  h.show(std::move(tree));
  // Width 8 less the 2-cell connector leaves 6 cells, room for exactly three 2-cell characters;
  // the rest of the label is cut.
  EXPECT_EQ(h.rows(0, 1), (std::vector<std::string>{"根", "└─日本語"}));
}

}  // namespace
}  // namespace tui
