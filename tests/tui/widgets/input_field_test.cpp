#include "tui/widgets/input_field.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tui/core/text_width.h"

#include "harness.h"

namespace tui {
namespace {

using testing::Harness;

// A path field: label, placeholder "_", white on red once it holds text, one blank either side.
InputField* pathField(Harness& h) {
  auto field = std::make_unique<InputField>();
  field->setLabel("Path: ");
  field->setPlaceholder("_");
  field->setPlaceholderStyle(Style{colors::White, colors::Blue});
  field->setFieldStyle(Style{colors::White, colors::Red});
  field->setPadding(0, 0, 1, 1);
  return h.show(std::move(field));
}

TEST(InputField, PlaceholderWhileEmptyThenTextOnTheFieldColours) {
  Harness h(20, 1);
  InputField* field = pathField(h);
  EXPECT_EQ(h.row(0), " Path: _            ");
  EXPECT_EQ(h.fg(1, 0), colors::Yellow);  // label
  EXPECT_EQ(h.bg(1, 0), colors::Black);
  EXPECT_EQ(h.bg(0, 0), colors::Black);   // the field's own background
  EXPECT_EQ(h.bg(19, 0), colors::Black);
  for (int x : {7, 12, 18}) EXPECT_EQ(h.bg(x, 0), colors::Blue) << x;
  EXPECT_EQ(h.fg(7, 0), colors::White);
  EXPECT_EQ(h.screen.cursor(), (Point{7, 0}));

  h.type("C:\\");
  EXPECT_EQ(field->text(), "C:\\");
  EXPECT_EQ(h.row(0), " Path: C:\\          ");
  for (int x : {7, 12, 18}) EXPECT_EQ(h.bg(x, 0), colors::Red) << x;
  EXPECT_EQ(h.screen.cursor(), (Point{10, 0}));
}

TEST(InputField, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::string text;
    std::size_t cursor;
  };
  const auto k = [](Key key) { return KeyEvent::of(key); };
  const Case cases[] = {
      {"backspace", {k(Key::Backspace)}, "abc", 3},
      {"left then insert", {k(Key::Left), k(Key::Left), KeyEvent::character('X')}, "abXcd", 3},
      {"home then delete", {k(Key::Home), k(Key::Delete)}, "bcd", 0},
      {"backspace at the start does nothing", {k(Key::Home), k(Key::Backspace)}, "abcd", 0},
      {"delete at the end does nothing", {k(Key::Delete)}, "abcd", 4},
      {"right stops at the end", {k(Key::Right)}, "abcd", 4},
      {"left stops at the start", {k(Key::Home), k(Key::Left)}, "abcd", 0},
      {"ctrl+a and ctrl+e", {KeyEvent::ctrl('a'), KeyEvent::character('>'), KeyEvent::ctrl('e')}, ">abcd", 5},
      {"ctrl+u clears to the start", {k(Key::Left), KeyEvent::ctrl('u')}, "d", 0},
      {"ctrl+k clears to the end", {k(Key::Home), k(Key::Right), KeyEvent::ctrl('k')}, "a", 1},
      {"end", {k(Key::Home), k(Key::End)}, "abcd", 4},
      {"up and down change nothing", {k(Key::Up), k(Key::Down)}, "abcd", 4},
  };
  for (const Case& c : cases) {
    Harness h(30, 1);
    InputField* field = pathField(h);
    h.type("abcd");
    for (const KeyEvent& key : c.keys) h.send(key);
    EXPECT_EQ(field->text(), c.text) << c.name;
    EXPECT_EQ(field->cursorOffset(), c.cursor) << c.name;
  }
}

TEST(InputField, WideAndCombiningCharactersEditAsWholeCells) {
  Harness h(30, 1);
  InputField* field = pathField(h);
  h.type("a日e\u0301b");
  EXPECT_EQ(h.row(0).substr(0, 7), " Path: ");
  EXPECT_EQ(h.screen.cursor(), (Point{7 + 5, 0}));  // a, 日 (2 cells), é, b
  h.press(Key::Left);
  h.press(Key::Backspace);  // the whole é
  EXPECT_EQ(field->text(), "a日b");
  h.press(Key::Left);
  EXPECT_EQ(h.screen.cursor(), (Point{8, 0}));
  h.press(Key::Delete);  // the whole 日
  EXPECT_EQ(field->text(), "ab");
}

TEST(InputField, PasteArrivesWithoutLineBreaks) {
  Harness h(30, 1);
  InputField* field = pathField(h);
  h.type("x");
  h.press(Key::Home);
  h.paste("C:\\My\r\nApp\n");
  EXPECT_EQ(field->text(), "C:\\MyAppx");
  EXPECT_EQ(field->cursorOffset(), 8u);  // after the pasted text
}

TEST(InputField, SetTextPutsTheCursorAtTheEndAndLongTextScrolls) {
  Harness h(14, 1);
  InputField* field = pathField(h);  // 6 cells of field between label and margin
  field->setText("C:\\Program Files");
  h.redraw();
  EXPECT_EQ(field->cursorOffset(), field->text().size());
  // The end of the text shows, and the cursor cell after it.
  EXPECT_EQ(h.row(0), " Path: Files  ");
  EXPECT_EQ(h.screen.cursor(), (Point{12, 0}));
  h.press(Key::Home);
  EXPECT_EQ(h.row(0), " Path: C:\\Pro ");
  EXPECT_EQ(h.screen.cursor(), (Point{7, 0}));
}

// Text that is not clean UTF-8 (a clipboard path with its line break, a paste of stray bytes)
// shows each bad byte as one replacement cell and edits it as one character: the cursor never
// leaves the text, so no later key can fail on it.
TEST(InputField, ControlCharactersAndInvalidUtf8EditAsOneCellPerByte) {
  const auto k = [](Key key) { return KeyEvent::of(key); };
  struct Case {
    const char* name;
    bool paste;  // else setText
    std::string text;
    std::vector<KeyEvent> keys;
    std::string edited;
    std::size_t cursor;
    std::string row;
  };
  const Case cases[] = {
      {"clipboard path ending in CR LF, right past the end then typing", false, "C:\\App\r\n",
       {k(Key::Left), k(Key::Right), k(Key::Right), k(Key::Right), KeyEvent::character('x')}, "C:\\App\r\nx", 9,
       " Path: C:\\App\uFFFD\uFFFDx          "},
      {"clipboard path ending in CR LF, backspace and delete", false, "C:\\App\r\n",
       {k(Key::Left), k(Key::Backspace), k(Key::Delete), k(Key::Delete)}, "C:\\App", 6,
       " Path: C:\\App             "},
      {"pasted ff ff 61, walked and edited", true, "\xff\xff" "a",
       {k(Key::Left), k(Key::Left), k(Key::Right), k(Key::Right), k(Key::Right), k(Key::Right),
        k(Key::Backspace), k(Key::Home), k(Key::Delete), KeyEvent::character('b')},
       "b\xff", 1, " Path: b\uFFFD                 "},
      {"a mark with no base before it", false, "\xcc\x81" "ab",
       {k(Key::Home), k(Key::Right), k(Key::Delete)}, "\xcc\x81" "b", 2, " Path:  \xcc\x81" "b                 "},
      {"a truncated sequence, its stray byte carrying a mark", false, "\xe2\x82" "\xcc\x81" "z",
       {k(Key::Home), k(Key::Right), k(Key::Delete)}, "\xe2" "z", 1, " Path: \uFFFDz                 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(26, 1);
    InputField* field = pathField(h);
    if (c.paste) {
      h.paste(c.text);
    } else {
      field->setText(c.text);
    }
    for (const KeyEvent& key : c.keys) h.send(key);
    EXPECT_EQ(field->text(), c.edited);
    EXPECT_EQ(field->cursorOffset(), c.cursor);
    EXPECT_EQ(h.row(0), c.row);
  }
}

// The view follows the cursor and, once the text fits again, shows it from its start: a shorter
// text set after a long one, or a long one shortened, is never left scrolled off to the left.
TEST(InputField, ViewReturnsToTheStartWhenTheTextFits) {
  struct Case {
    const char* name;
    std::string shorter;  // set after the long text; empty: eleven Backspaces instead
    std::string row;
    int cursorX;
  };
  const Case cases[] = {
      {"a short path set", "D:\\", " Path: D:\\    ", 10},
      {"a path that fills the field but the cursor cell", "D:\\Ap", " Path: D:\\Ap  ", 12},
      {"a long path set", "D:\\Applications", " Path: tions  ", 12},
      {"the long text shortened by Backspace", "", " Path: C:\\Pr  ", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(14, 1);
    InputField* field = pathField(h);  // 6 cells of field between label and margin
    field->setText("C:\\Program Files");
    h.redraw();
    ASSERT_EQ(h.row(0), " Path: Files  ");
    if (c.shorter.empty()) {
      for (int i = 0; i < 11; ++i) h.press(Key::Backspace);
    } else {
      field->setText(c.shorter);
      h.redraw();
    }
    EXPECT_EQ(h.row(0), c.row);
    EXPECT_EQ(h.screen.cursor(), (Point{c.cursorX, 0}));
  }
}

TEST(InputField, KeyCaptureSeesKeysFirst) {
  Harness h(30, 1);
  InputField* field = pathField(h);
  std::vector<std::string> navigated;
  field->setKeyCapture([&](const KeyEvent& key) -> std::optional<KeyEvent> {
    if (key.key == Key::Enter) navigated.push_back(field->text());
    if (key.isCtrl('v')) field->setText("D:\\pasted");
    return key;  // every key goes on to the field
  });
  h.type("C:");
  h.press(Key::Enter);
  h.send(KeyEvent::ctrl('v'));
  EXPECT_EQ(navigated, std::vector<std::string>{"C:"});
  EXPECT_EQ(field->text(), "D:\\pasted");
  EXPECT_EQ(field->cursorOffset(), field->text().size());
}

TEST(InputField, DoneAndChangedHandlers) {
  Harness h(30, 1);
  InputField* field = pathField(h);
  std::vector<Key> done;
  std::vector<std::string> changes;
  field->setDoneHandler([&](Key key) { done.push_back(key); });
  field->setChangedHandler([&](const std::string& text) { changes.push_back(text); });
  h.type("ab");
  h.press(Key::Left);  // no change
  for (Key key : {Key::Enter, Key::Escape, Key::Tab, Key::Backtab}) h.press(key);
  h.press(Key::Backspace);
  EXPECT_EQ(done, (std::vector<Key>{Key::Enter, Key::Escape, Key::Tab, Key::Backtab}));
  EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(InputField, ClickPutsTheCursorWhereItWasClicked) {
  Harness h(30, 1);
  InputField* field = pathField(h);
  h.type("abcdef");
  h.click(9, 0);  // on "c"
  EXPECT_EQ(field->cursorOffset(), 2u);
  h.click(25, 0);  // past the text
  EXPECT_EQ(field->cursorOffset(), 6u);
  h.click(2, 0);  // on the label: focus only
  EXPECT_EQ(field->cursorOffset(), 6u);
}

// The length limit refuses an edit whole, never cuts it, and says so; what makes the text shorter
// is always allowed. The limit here is 8 units, bytes or (last cases) UTF-16 units.
TEST(InputField, LengthLimitRefusesWholeEditsAndSaysSo) {
  const auto utf16Units = [](std::string_view text) {
    std::size_t units = 0;
    for (const Grapheme& g : splitGraphemes(text)) {
      std::size_t pos = 0;
      while (pos < g.text.size()) units += decodeUtf8(g.text, pos) > 0xFFFF ? 2 : 1;
    }
    return units;
  };
  struct Case {
    const char* name;
    bool utf16;
    std::string start;  // set, the cursor at its end
    std::vector<PasteEvent> pastes;
    std::string typed;
    std::vector<Key> keys;
    std::string edited;
    int refusals;
  };
  const Case cases[] = {
      {"typing up to the limit and one more", false, "abcdef", {}, "ghi", {}, "abcdefgh", 1},
      {"a paste that would pass the limit", false, "abc", {PasteEvent{"defghi"}}, "", {}, "abc", 1},
      {"a paste that fills it exactly", false, "abc", {PasteEvent{"defgh"}}, "", {}, "abcdefgh", 0},
      {"a paste that fits once its line break is dropped", false, "abc", {PasteEvent{"defgh\r\n"}}, "", {}, "abcdefgh", 0},
      {"a paste the terminal cut short", false, "", {PasteEvent{"x", false}}, "", {}, "", 1},
      {"a text set longer than the limit shrinks and may not grow", false, "0123456789", {}, "x",
       {Key::Backspace, Key::Home, Key::Delete}, "12345678", 1},
      {"counted in UTF-16 units: an emoji takes two", true, "abcde", {PasteEvent{"\xf0\x9f\x98\x80"}}, "z", {},
       "abcde\xf0\x9f\x98\x80z", 0},
      {"counted in UTF-16 units: past the limit", true, "abcdefg", {PasteEvent{"\xf0\x9f\x98\x80"}}, "", {}, "abcdefg", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(30, 1);
    InputField* field = pathField(h);
    int refusals = 0;
    if (c.utf16) {
      field->setLengthLimit(8, utf16Units);
    } else {
      field->setLengthLimit(8);
    }
    field->setRefusedHandler([&] { ++refusals; });
    field->setText(c.start);
    for (const PasteEvent& paste : c.pastes) {
      h.screen.injectEvent(paste);
      h.app.runUntilIdle();
    }
    for (const Key key : c.keys) h.press(key);
    h.type(c.typed);
    EXPECT_EQ(field->text(), c.edited);
    EXPECT_EQ(refusals, c.refusals);
  }
}

// The field keeps the cursor's column and the text's width itself instead of measuring the whole
// text at every key. Random edits over text that holds every kind of cluster (wide characters,
// marks, a mark with no base, joined emoji, invalid and cut UTF-8) must leave the cursor on a
// cluster boundary and the field showing exactly the clusters from its scroll column on, with the
// cursor where the text before it ends.
TEST(InputField, EditsKeepTheCursorAndTheViewTrueOnAnyText) {
  const std::vector<std::string> pieces = {
      "a", "Z", "/", " ", "\xe6\x97\xa5", "e\xcc\x81", "\xcc\x81", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
      "\xe2\x80\x8d", "\xff", "\xe2\x82", "\xf0\x9f\x98\x80", "ab\xe6\x97\xa5" "cd"};
  const std::vector<Key> moves = {Key::Left, Key::Right, Key::Home, Key::End, Key::Backspace, Key::Delete};
  std::mt19937 random(20240517);
  Harness h(24, 1);
  InputField* field = pathField(h);  // 16 cells of field between label and margin
  const int fieldX = 7;
  const int fieldWidth = 16;
  for (int step = 0; step < 3000; ++step) {
    const unsigned pick = random() % 10;
    if (pick < 4) {
      h.paste(pieces[random() % pieces.size()]);
    } else if (pick < 9) {
      h.press(moves[random() % moves.size()]);
    } else {
      h.click(fieldX + static_cast<int>(random() % fieldWidth), 0);
    }
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string& text = field->text();
    const std::size_t cursor = field->cursorOffset();
    // Boundaries and columns as a fresh reading of the whole text gives them.
    int column = 0;
    int cursorColumn = -1;
    std::size_t at = 0;
    std::vector<std::pair<int, std::string>> clusters;
    Grapheme g;
    while (true) {
      if (at == cursor) cursorColumn = column;
      if (!nextGrapheme(text, at, g)) break;
      clusters.emplace_back(column, g.text);
      column += g.width;
    }
    ASSERT_NE(cursorColumn, -1) << "the cursor is inside a cluster";
    const int scroll = field->scrollColumn();
    if (text.empty()) continue;
    ASSERT_EQ(h.screen.cursor(), (Point{fieldX + cursorColumn - scroll, 0}));
    ASSERT_GE(cursorColumn - scroll, 0);
    ASSERT_LT(cursorColumn - scroll, fieldWidth);
    std::vector<std::string> expected(static_cast<std::size_t>(fieldWidth), " ");
    for (const auto& [start, cluster] : clusters) {
      const int width = textWidth(cluster);  // a mark with no base shows on a blank: width 1
      if (start < scroll) continue;
      if (start + width - scroll > fieldWidth) break;
      expected[static_cast<std::size_t>(start - scroll)] = cluster;
      if (width == 2) expected[static_cast<std::size_t>(start - scroll + 1)] = "";
    }
    for (int x = 0; x < fieldWidth; ++x) {
      ASSERT_EQ(h.screen.cellAt(fieldX + x, 0).text, expected[static_cast<std::size_t>(x)]) << "cell " << x;
    }
  }
}

}  // namespace
}  // namespace tui
