/*
 * Checks TextView drawing and input. It covers wrapping at cells, at words or not at all,
 * including tabs, wide characters, combining marks and path separators. It also covers colour tags
 * with dynamic colours on and literal brackets with them off, and the border, padding, title and
 * background. Scrolling by keys and wheel, the keys reported to the done handler, and focus taken
 * by a click are checked too. Each case builds its own Harness of a chosen size and shows one
 * view.
 */
#include "tui/widgets/text_view.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/flex.h"

namespace tui {
namespace {

using testing::Harness;

// One wrapping case: the text drawn at the given screen width, with the rows expected from the
// top.
struct WrapCase {
  const char* name;
  const char* text;
  Wrap wrap;
  int width;
  std::vector<std::string> rows;
};

TEST(TextView, WrapsAtTheCellAtWordsOrNotAtAll) {
  // In "aaa bbbb cc", aaa bbbb is 8 cells, more than 7, so the break comes after aaa. A tab jumps
  // to the next multiple of 4, so both \tx and ab\ty put their last letter in column 4. A wide
  // character takes 2 cells, so a third one at width 5 would reach 6 and moves down. The 27-cell
  // path breaks after /srv/orders/bin/, its last separator within 20 cells.
  const WrapCase cases[] = {
      {"cell", "abcdefgh", Wrap::AtCell, 3, {"abc", "def", "gh"}},
      {"cell ignores words", "the quick brown", Wrap::AtCell, 10, {"the quick", "brown"}},
      {"word", "the quick brown fox", Wrap::AtWord, 10, {"the quick", "brown fox"}},
      {"word keeps words whole", "aaa bbbb cc", Wrap::AtWord, 7, {"aaa", "bbbb cc"}},
      {"long word breaks at the cell", "abcdefghij xy", Wrap::AtWord, 4, {"abcd", "efgh", "ij", "xy"}},
      // Found by fuzzing: the word after the last blank plus a wide character overflowed the line.
      {"word too long for a line of its own breaks at the cell", " bcde日", Wrap::AtWord, 5, {" bcde", "日"}},
      {"line breaks first", "one\ntwo three", Wrap::AtWord, 5, {"one", "two", "three"}},
      // A path too long for a line breaks after a separator, not inside a name.
      {"long path breaks after its last separator that fits", "open /srv/orders/bin/kvn_my.dll: busy",
       Wrap::AtWord, 20, {"open", "/srv/orders/bin/", "kvn_my.dll: busy"}},
      {"Windows separators too", "C:\\Program Files\\Orders\\kvn_my.dll", Wrap::AtWord, 16,
       {"C:\\Program", "Files\\Orders\\", "kvn_my.dll"}},
      {"a name too long for a line still breaks at the cell", "/a/abcdefghij", Wrap::AtWord, 5,
       {"/a/", "abcde", "fghij"}},
      {"cell wrap ignores separators", "/srv/orders/bin", Wrap::AtCell, 6, {"/srv/o", "rders/", "bin"}},
      {"empty lines stay", "a\n\nb", Wrap::AtCell, 5, {"a", "", "b"}},
      {"no wrap cuts off", "abcdefgh\nxy", Wrap::None, 3, {"abc", "xy"}},
      {"CR LF", "ab\r\ncd", Wrap::AtCell, 5, {"ab", "cd"}},
      {"tab to the next stop", "\tx\nab\ty", Wrap::AtCell, 10, {"    x", "ab  y"}},
      {"wide characters never split", "日本語", Wrap::AtCell, 5, {"日本", "語"}},
      {"combining marks join", "e\u0301e\u0301e\u0301", Wrap::AtCell, 2, {"e\u0301e\u0301", "e\u0301"}},
  };
  for (const WrapCase& c : cases) {
    Harness h(c.width, 6);
    auto view = std::make_unique<TextView>();
    view->setText(c.text);
    view->setWrap(c.wrap);
    h.show(std::move(view));
    std::vector<std::string> expected = c.rows;
    // Rows below the text are expected blank, so the list is padded to the 6 screen rows with
    // empty strings.
    expected.resize(6);
    EXPECT_EQ(h.rows(0, 5), expected) << c.name;
  }
}

TEST(TextView, ColourTagsWhenAskedLiteralOtherwise) {
  const char* text = "[yellow]Edition\n[white]x [red]y";
  Harness tagged(20, 3);
  auto view = std::make_unique<TextView>();
  // Tags are read only with dynamic colours on. They draw nothing and colour the text after them
  // until the next tag.
  view->setText(text).setDynamicColors(true);
  tagged.show(std::move(view));
  EXPECT_EQ(tagged.rows(0, 1), (std::vector<std::string>{"Edition", "x y"}));
  EXPECT_EQ(tagged.fg(0, 0), colors::Yellow);
  EXPECT_EQ(tagged.fg(0, 1), colors::White);
  EXPECT_EQ(tagged.fg(2, 1), colors::Red);
  EXPECT_EQ(tagged.bg(0, 0), colors::Black);

  Harness literal(20, 3);
  auto plain = std::make_unique<TextView>();
  plain->setText(text).setTextColor(Color::palette(234));
  literal.show(std::move(plain));
  // Without dynamic colours the brackets are ordinary text and take the view's text colour.
  EXPECT_EQ(literal.rows(0, 1), (std::vector<std::string>{"[yellow]Edition", "[white]x [red]y"}));
  EXPECT_EQ(literal.fg(0, 0), Color::palette(234));
}

TEST(TextView, EscapedTagsShowTheirTextInTheCurrentColour) {
  Harness h(20, 2);
  auto view = std::make_unique<TextView>();
  // [1[] is shown as [1] instead of being read as a tag, and the backslash is plain text.
  view->setText("[yellow]C:\\Copy[1[]x").setDynamicColors(true);
  h.show(std::move(view));
  EXPECT_EQ(h.rows(0, 0), (std::vector<std::string>{"C:\\Copy[1]x"}));
  // Columns 7 and 9 hold the shown [ and ], which keep the yellow set before them.
  EXPECT_EQ(h.fg(7, 0), colors::Yellow);
  EXPECT_EQ(h.fg(9, 0), colors::Yellow);
}

TEST(TextView, TagColourCarriesOverLinesAndWrapping) {
  Harness h(4, 3);
  auto view = std::make_unique<TextView>();
  view->setText("[red]abcdef\ngh").setDynamicColors(true);
  h.show(std::move(view));
  // The red set on the first line still applies to the wrapped row and to the line after the
  // break.
  EXPECT_EQ(h.rows(0, 2), (std::vector<std::string>{"abcd", "ef", "gh"}));
  EXPECT_EQ(h.fg(0, 1), colors::Red);
  EXPECT_EQ(h.fg(0, 2), colors::Red);
}

TEST(TextView, BorderPaddingTitleAndBackground) {
  Harness h(12, 5);
  auto view = std::make_unique<TextView>();
  view->setText("hello world");
  view->setWrap(Wrap::AtWord);
  view->setBorder(true);
  view->setPadding(1, 1, 1, 1);
  view->setTitle("Help");
  view->setBackgroundColor(colors::DarkBlue);
  h.show(std::move(view));
  // 12 columns less two for the border and two for padding leave 8 for text, so hello world wraps
  // into hello and world. The 5 rows leave a single text row, so world is not shown. Help is
  // centred in the 10-cell top edge, with three dashes on each side.
  EXPECT_EQ(h.rows(0, 4), (std::vector<std::string>{"┌───Help───┐", "│          │", "│ hello    │",
                                                     "│          │", "└──────────┘"}));
  EXPECT_EQ(h.bg(0, 0), colors::DarkBlue);
  EXPECT_EQ(h.bg(5, 2), colors::DarkBlue);
}

// Builds line0 to line(count − 1) joined by newlines. pop_back drops the trailing newline so there
// is no empty last line, which needs a count of at least 1.
std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line" + std::to_string(i) + "\n";
  text.pop_back();
  return text;
}

TEST(TextView, ScrollKeysAndWheel) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    int row;
  };
  const auto k = [](Key key) { return KeyEvent::of(key); };
  const auto ch = [](char c) { return KeyEvent::character(static_cast<char32_t>(c)); };
  // Ten lines in a 3-row view make 7 the last scroll row. Page moves go by the view height: two
  // ctrl+f give 6, and End then ctrl+b gives 7 − 3 = 4.
  const Case cases[] = {
      {"down, j", {k(Key::Down), ch('j')}, 2},
      {"up at the top stays", {k(Key::Up), ch('k')}, 0},
      {"down then up", {k(Key::Down), k(Key::Down), k(Key::Up)}, 1},
      {"page down", {k(Key::PageDown)}, 3},
      {"ctrl+f", {KeyEvent::ctrl('f'), KeyEvent::ctrl('f')}, 6},
      {"page up", {k(Key::PageDown), k(Key::PageDown), k(Key::PageUp)}, 3},
      {"ctrl+b", {k(Key::End), KeyEvent::ctrl('b')}, 4},
      {"end shows the last page", {k(Key::End)}, 7},
      {"G", {ch('G')}, 7},
      {"past the end stays", {k(Key::End), k(Key::Down), k(Key::PageDown)}, 7},
      {"home", {k(Key::End), k(Key::Home)}, 0},
      {"g", {k(Key::End), ch('g')}, 0},
  };
  for (const Case& c : cases) {
    Harness h(10, 3);
    auto view = std::make_unique<TextView>();
    view->setText(lines(10));
    TextView* raw = h.show(std::move(view));
    for (const KeyEvent& key : c.keys) h.send(key);
    EXPECT_EQ(raw->scrollRow(), c.row) << c.name;
    EXPECT_EQ(h.row(0).substr(0, 6), "line" + std::to_string(c.row) + " ") << c.name;
  }

  Harness h(10, 3);
  auto view = std::make_unique<TextView>();
  view->setText(lines(10));
  TextView* raw = h.show(std::move(view));
  h.wheel(1, 1, MouseButton::WheelDown);
  h.wheel(1, 1, MouseButton::WheelDown);
  h.wheel(1, 1, MouseButton::WheelUp);
  // Each wheel notch moves one row: 1 + 1 − 1 = 1.
  EXPECT_EQ(raw->scrollRow(), 1);
}

TEST(TextView, SidewaysOnlyWithoutWrap) {
  for (Wrap wrap : {Wrap::None, Wrap::AtCell}) {
    Harness h(4, 2);
    auto view = std::make_unique<TextView>();
    view->setText("abcdefgh");
    view->setWrap(wrap);
    h.show(std::move(view));
    h.press(Key::Right);
    h.type("l");
    h.press(Key::Right);
    h.type("h");
    // Right and l each move one column and h moves back, 1 + 1 + 1 − 1 = 2, so without wrap the
    // view starts at c. Wrapped text has no sideways scroll and stays at a.
    EXPECT_EQ(h.row(0), wrap == Wrap::None ? "cdef" : "abcd");
  }
}

TEST(TextView, DoneHandlerHearsTheEndingKeysOnly) {
  Harness h(10, 3);
  auto view = std::make_unique<TextView>();
  std::vector<Key> done;
  view->setText("x").setDoneHandler([&](Key key) { done.push_back(key); });
  h.show(std::move(view));
  for (Key key : {Key::Escape, Key::F1, Key::Enter, Key::F5, Key::Tab, Key::Backtab, Key::Down}) h.press(key);
  h.type("q");
  // F1, F5, Down and q are not reported to the handler.
  EXPECT_EQ(done, (std::vector<Key>{Key::Escape, Key::Enter, Key::Tab, Key::Backtab}));
}

TEST(TextView, ClickGivesTheFocus) {
  Harness h(10, 3);
  auto view = std::make_unique<TextView>();
  TextView* raw = view.get();
  auto flex = std::make_unique<Flex>();
  testing::Probe* other = flex->addItem(std::make_unique<testing::Probe>(), 5, 1, true);
  flex->addItem(std::move(view), 0, 1, false);
  h.show(std::move(flex));
  EXPECT_EQ(h.app.focused(), other);
  h.click(7, 1);
  // The probe took the focus when shown, and a click inside the text view moves the focus there.
  EXPECT_EQ(h.app.focused(), raw);
}

}  // namespace
}  // namespace tui
