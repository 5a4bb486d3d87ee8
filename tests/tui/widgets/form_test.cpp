/*
 * Tests Form with buttons and a drop-down laid out horizontally. It covers where items are drawn
 * and where they are cut off, the colours of focused and unfocused buttons, focus cycling with
 * Tab, Backtab and Escape, pressing by Enter and by click, and that a Form returns the focus to
 * the element it last had. ButtonRow builds the shared five-button form with a border and one cell
 * of padding.
 */
#include "tui/widgets/form.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/flex.h"

namespace tui {
namespace {

using testing::Harness;

// A bordered horizontal form of buttons with one cell of margin, like a row of actions.
struct ButtonRow {
  Harness h;
  Form* form = nullptr;
  // The labels of the pressed buttons, in the order they were pressed.
  std::vector<std::string> pressed;

  // Five rows: border, padding, the buttons at y=2, padding, border.
  explicit ButtonRow(int width, std::vector<std::string> labels = {"Deploy", "Automate", "Help", "Log", "Quit"})
      : h(width, 5) {
    auto f = std::make_unique<Form>();
    // Each handler captures its own label by value, so it records which button ran.
    for (const std::string& label : labels) f->addButton(label, [this, label] { pressed.push_back(label); });
    f->setHorizontal(true);
    f->setBorder(true);
    f->setPadding(1, 1, 1, 1);
    form = h.show(std::move(f));
  }
};

TEST(Form, ButtonsStandInOneRowFromTheLeftAndAreCutOffAtTheRightEdge) {
  // Each button is its label with two blanks on either side, and buttons sit one blank apart:
  // 10+12+8+7+8 plus 4 gaps makes 49.
  const std::string buttons = "  Deploy   " "  Automate   " "  Help   " "  Log   " "  Quit  ";  // 49 cells
  ButtonRow wide(80);
  // At width 80 the inside is 76 cells, after 2 border cells and 2 padding cells; 49 hold buttons
  // and 27 are blank.
  EXPECT_EQ(wide.h.row(2), "│ " + buttons + std::string(76 - 49, ' ') + " │");
  // 36 cells inside: Deploy, Automate and Help fit (32), "Log" gets the three cells left, Quit is
  // not drawn.
  ButtonRow narrow(40);
  EXPECT_EQ(narrow.h.row(2), "│ " + buttons.substr(0, 36) + " │");
  EXPECT_EQ(narrow.h.row(3), "│" + std::string(38, ' ') + "│");
}

TEST(Form, ButtonColoursFollowTheFocus) {
  ButtonRow row(80);
  // "Deploy" has the focus: white with a blue label; the others blue with white labels.
  EXPECT_EQ(row.h.bg(2, 2), colors::White);
  EXPECT_EQ(row.h.fg(4, 2), colors::Blue);
  EXPECT_EQ(row.h.bg(13, 2), colors::Blue);
  EXPECT_EQ(row.h.fg(15, 2), colors::White);
  EXPECT_EQ(row.h.bg(12, 2), colors::Black);  // the gap between buttons
  // Automate, which is unfocused, turns black below, so the first style applies to unfocused
  // buttons. The new styles show only after redraw.
  row.form->setButtonStyles(Style{colors::White, colors::Black}, Style{colors::Black, colors::White});
  row.h.redraw();
  EXPECT_EQ(row.h.bg(13, 2), colors::Black);
}

TEST(Form, TabAndBacktabCycleWithWrapAndEscapeGoesToTheFirst) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int focused;
  };
  // focused is an element index. With five buttons, five Tabs come back to 0 and one Backtab
  // reaches 4.
  const Case cases[] = {
      {"tab", {Key::Tab}, 1},
      {"tab wraps after the last", {Key::Tab, Key::Tab, Key::Tab, Key::Tab, Key::Tab}, 0},
      {"backtab wraps before the first", {Key::Backtab}, 4},
      {"backtab", {Key::Backtab, Key::Backtab}, 3},
      {"escape", {Key::Tab, Key::Tab, Key::Escape}, 0},
  };
  for (const Case& c : cases) {
    ButtonRow row(80);
    for (Key key : c.keys) row.h.press(key);
    EXPECT_EQ(row.h.app.focused(), row.form->element(static_cast<std::size_t>(c.focused))) << c.name;
    // Moving the focus never presses a button.
    EXPECT_TRUE(row.pressed.empty()) << c.name;
  }
}

TEST(Form, EnterAndClickPress) {
  ButtonRow row(80);
  row.h.press(Key::Tab);
  row.h.press(Key::Enter);
  // Log starts at 2+11+13+9=35, with its label at 37. The click both presses it and moves the
  // focus there.
  row.h.click(37, 2);  // "Log"
  EXPECT_EQ(row.pressed, (std::vector<std::string>{"Automate", "Log"}));
  EXPECT_EQ(row.h.app.focused(), row.form->element(3));
  EXPECT_EQ(row.form->focusedElement(), 3);
}

TEST(Form, RemembersTheLastFocusedElement) {
  Harness h(80, 10);
  auto flex = std::make_unique<Flex>(FlexDirection::Column);
  auto first = std::make_unique<Form>();
  first->addButton("A", [] {});
  first->addButton("B", [] {});
  first->setHorizontal(true);
  // Only the first form has the focus flag, so it starts focused on its button A.
  Form* a = flex->addItem(std::move(first), 3, 1, true);
  auto second = std::make_unique<Form>();
  second->addButton("C", [] {});
  second->setHorizontal(true);
  Form* b = flex->addItem(std::move(second), 3, 1, false);
  h.show(std::move(flex));

  h.press(Key::Tab);
  EXPECT_EQ(h.app.focused(), a->element(1));
  // Focusing a Form passes the focus on to one of its elements: the second form to its only
  // button, and the first back to B, the element it had last.
  h.app.setFocus(b);
  EXPECT_EQ(h.app.focused(), b->element(0));
  EXPECT_FALSE(a->hasFocus());
  h.app.setFocus(a);
  EXPECT_EQ(h.app.focused(), a->element(1));
  EXPECT_TRUE(a->hasFocus());
}

TEST(Form, HorizontalItemThenButtonOnTheNextRowWhenItDoesNotFit) {
  Harness h(30, 8);
  auto form = std::make_unique<Form>();
  std::vector<std::string> chosen;
  // The drop-down's handler runs once on attach, with the blank option.
  form->addDropDown("Edition", {std::string(10, ' '), "Unicode", "Classic"}, 0,
                    [&](const std::string& text, int) { chosen.push_back(text); });
  form->addButton("Target Path", [] {});
  form->setHorizontal(true);
  form->setBorder(true);
  // One row above and below and three columns on each side, so items start at row 2, column 4.
  form->setPadding(1, 1, 3, 3);
  form->setTitle("CUSTOMIZE");
  form->setTitleAlign(Align::Left);
  h.show(std::move(form));
  EXPECT_EQ(chosen, std::vector<std::string>{std::string(10, ' ')});  // reported when attached
  // The inside is 22 cells wide. The drop-down ("Edition " plus its 10-cell field, 18 cells)
  // leaves no room for the 15-cell button and a gap, so the button goes to row 4 with its label at
  // column 6.
  EXPECT_EQ(h.rows(0, 7), (std::vector<std::string>{"┌CUSTOMIZE───────────────────┐",
                                                     "│                            │",
                                                     "│   Edition                  │",
                                                     "│                            │",
                                                     "│     Target Path            │",
                                                     "│                            │",
                                                     "│                            │",
                                                     "└────────────────────────────┘"}));
  EXPECT_EQ(h.fg(4, 2), colors::Yellow);   // label
  // The focused field covers columns 12-21; column 22 is outside it.
  EXPECT_EQ(h.bg(12, 2), colors::White);   // the focused field, reversed
  EXPECT_EQ(h.bg(21, 2), colors::White);
  EXPECT_EQ(h.bg(22, 2), colors::Black);
  EXPECT_EQ(h.bg(4, 4), colors::Blue);     // the button
}

}  // namespace
}  // namespace tui
