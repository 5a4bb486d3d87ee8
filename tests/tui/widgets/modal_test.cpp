/*
 * Checks the Modal dialog when it sits as a self-placing page above a full-screen main Probe in a
 * Pages stack. It covers the box's size and position, derived from the text and the buttons, and
 * what the box draws and in which colours. It also covers how keys and clicks move among the
 * buttons and choose one, and that the done handler may remove the dialog's own page. The Dialog
 * fixture builds that stack and keeps a raw pointer to the modal, which the stack owns. It records
 * the last reported index and label, and how many reports arrived.
 */
#include "tui/widgets/modal.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/pages.h"

namespace tui {
namespace {

using testing::Harness;
using testing::Probe;

// The defaults are values no report can produce, not even escape's −1 and empty label, so an
// untouched Done shows that nothing was reported.
struct Done {
  int index = -2;
  std::string label = "(none)";
};

// A dialog over a main page, as a page that places itself.
struct Dialog {
  Harness h;
  Modal* modal = nullptr;
  Done done;
  // Counted apart from the values, so a test can require exactly one report for a whole key
  // sequence.
  int reports = 0;

  Dialog(std::string text, std::vector<std::string> buttons, int width = 80, int height = 25) : h(width, height) {
    auto stack = std::make_unique<Pages>();
    stack->addPage("main", std::make_unique<Probe>("main"), true, true);
    auto m = std::make_unique<Modal>();
    m->setText(std::move(text))
        .addButtons(std::move(buttons))
        .setDoneHandler([this](int index, const std::string& label) {
          done = Done{index, label};
          ++reports;
        });
    // The third argument is false, so the modal is not stretched over the screen and places its
    // own box. The returned pointer stays valid while the page remains in the stack.
    modal = stack->addPage("dialog", std::move(m), false, true);
    h.show(std::move(stack));
  }
};

TEST(Modal, ErrorDialogGeometryOnEightyByTwentyFive) {
  Dialog d("OOPS!\ntarget path does not exist", {"OK"});
  // The inner width is a third of 80, which is 26, since the OK button needs only 6. Two border
  // and two padding columns make the box 30 wide, and x = (80 − 30) / 2 = 25. The height is six
  // fixed rows plus two text lines, which is 8, and y = (25 − 8) / 2 rounds 8.5 down to 8.
  EXPECT_EQ(d.modal->rect(), (Rect{25, 8, 30, 8}));
  std::string top = "┌";
  for (int i = 0; i < 28; ++i) top += "─";
  // Box-drawing characters take three bytes each in UTF-8, so the byte length of top plus three
  // covers the corner, the 28 dashes and the closing corner. The 25 columns before the box are
  // one-byte spaces, so byte 25 is column 25.
  EXPECT_EQ(d.h.row(8).substr(25, top.size() + 3), top + "┐");
  EXPECT_EQ(d.h.row(9).substr(25), "│" + std::string(28, ' ') + "│" + std::string(25, ' '));
  // The padded "  OK  " is 6 cells, centred in the 26 inner cells: (26 − 6) / 2 = 10 blanks, plus
  // one padding column, gives the 11 blanks shown.
  EXPECT_EQ(d.h.rows(10, 15),
            (std::vector<std::string>{std::string(25, ' ') + "│           OOPS!            │",
                                      std::string(25, ' ') + "│ target path does not exist │",
                                      std::string(25, ' ') + "│                            │",
                                      std::string(25, ' ') + "│           " + "  OK  " + "           │",
                                      std::string(25, ' ') + "│                            │",
                                      std::string(25, ' ') + "└────────────────────────────┘"}));
  // Blue box, white border and text; the focused button white with a black label.
  EXPECT_EQ(d.h.bg(25, 8), colors::Blue);
  EXPECT_EQ(d.h.fg(25, 8), colors::White);
  EXPECT_EQ(d.h.bg(30, 10), colors::Blue);
  EXPECT_EQ(d.h.fg(39, 10), colors::White);
  // The button starts at column 25 + 1 + 11 = 37, so (38, 13) is in its padding and (40, 13) is on
  // its K.
  EXPECT_EQ(d.h.bg(38, 13), colors::White);
  EXPECT_EQ(d.h.fg(40, 13), colors::Black);
  // Around the dialog the main page still shows.
  EXPECT_EQ(d.h.row(0).substr(0, 4), "main");
}

TEST(Modal, BoxFollowsTextLinesAndButtons) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> buttons;
    Size screen;
    Rect box;
  };
  const std::string longWord(60, 'w');
  // The inner width is the larger of a third of the screen and the buttons' need, which is each
  // label plus 6, summed, less 2. Deploy, Cancel and Something need 12 + 12 + 15 − 2 = 37 against
  // 60 / 3 = 20, giving a 41-wide box at x = 9. The height is 6 plus the wrapped text lines, so a
  // 60-cell word cut at 26 cells gives 3 lines and a height of 9. On the 8 by 4 screen y = (4 − 7)
  // / 2 = −1.5 becomes −2, so the halving rounds toward negative infinity, unlike C++ integer
  // division.
  const Case cases[] = {
      {"one line", "OOPS!\nmessage", {"OK"}, {80, 25}, {25, 8, 30, 8}},
      {"empty message keeps an empty line", "OOPS!\n", {"OK"}, {80, 25}, {25, 8, 30, 8}},
      {"line breaks in the message", "OOPS!\na\nb\nc", {"OK"}, {80, 25}, {25, 7, 30, 10}},
      {"word wrap to a third of the width",
       "OOPS!\n" + std::string(20, 'a') + " " + std::string(20, 'b'),
       {"OK"},
       {80, 25},
       {25, 8, 30, 9}},
      {"long word breaks at the cell", longWord, {"OK"}, {80, 25}, {25, 8, 30, 9}},
      {"buttons wider than a third", "x", {"Deploy", "Cancel", "Something"}, {60, 20}, {9, 6, 41, 7}},
      {"wider screen", "x", {"Deploy", "Cancel"}, {120, 30}, {38, 11, 44, 7}},
      {"screen smaller than the box rounds down", "x", {"OK"}, {8, 4}, {-1, -2, 10, 7}},
  };
  for (const Case& c : cases) {
    Modal modal;
    modal.setText(c.text).addButtons(c.buttons);
    // boxFor works from the screen size alone, so each case needs only a bare Modal and no
    // harness.
    EXPECT_EQ(modal.boxFor(c.screen), c.box) << c.name;
  }
}

// A text taller than the screen: the box stays on the screen whole, with its border and its
// buttons, and its last text row is an ellipsis.
TEST(Modal, TextTallerThanTheScreenIsCutAndTheButtonsStay) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  Dialog d(text, {"Deploy", "Cancel"}, 56, 20);
  // Two buttons need 12 + 12 − 2 = 22 cells, more than 56 / 3 = 18, so the box is 26 wide at x =
  // 15. Its height is capped at the 20 screen rows with y = 0, which leaves 14 text rows, the last
  // of them replaced by the ellipsis.
  EXPECT_EQ(d.modal->rect(), (Rect{15, 0, 26, 20}));
  const std::vector<std::string> expected = {
      "┌────────────────────────┐", "│                        │", "│         line 1         │",
      "│         line 2         │", "│         line 3         │", "│         line 4         │",
      "│         line 5         │", "│         line 6         │", "│         line 7         │",
      "│         line 8         │", "│         line 9         │", "│        line 10         │",
      "│        line 11         │", "│        line 12         │", "│        line 13         │",
      "│           …            │", "│                        │", "│   Deploy     Cancel    │",
      "│                        │", "└────────────────────────┘",
  };
  for (int y = 0; y < 20; ++y) {
    std::string row;
    // Reads cell by cell because the border and ellipsis characters are multi-byte, so byte
    // offsets in a row string would not match columns.
    for (int x = 15; x < 41; ++x) row += d.h.screen.cellAt(x, y).text;
    EXPECT_EQ(row, expected[static_cast<std::size_t>(y)]) << "row " << y;
  }
  // Tab moves to the second button, showing that the buttons still work when the text is cut.
  d.h.press(Key::Tab);
  d.h.press(Key::Enter);
  EXPECT_EQ(d.done.label, "Cancel");
}

TEST(Modal, MultiLineTextIsCentredLineByLine) {
  Dialog d("OOPS!\nab\n\nabcd", {"OK"}, 30, 16);
  // Inner width 10 (a third of 30 is less than "OK" needs: 6 + 2 - 2 = 6, so 10); box 14 wide.
  EXPECT_EQ(d.modal->rect(), (Rect{8, 3, 14, 10}));
  // With 10 inner cells, OOPS! leaves 5 spare: 2 go on the left and 3 on the right, so an odd
  // remainder falls to the right. The empty line stays as a blank row.
  EXPECT_EQ(d.h.rows(5, 10),
            (std::vector<std::string>{"        │   OOPS!    │", "        │     ab     │", "        │            │",
                                      "        │    abcd    │", "        │            │", "        │     OK     │"}));
}

TEST(Modal, KeysMoveBetweenButtonsAndReport) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int index;
    std::string label;
  };
  const Case cases[] = {
      {"enter at once reports the first", {Key::Enter}, 0, "Deploy"},
      {"tab", {Key::Tab, Key::Enter}, 1, "Cancel"},
      {"right and down move on", {Key::Right, Key::Down, Key::Enter}, 2, "Later"},
      {"tab wraps", {Key::Tab, Key::Tab, Key::Tab, Key::Enter}, 0, "Deploy"},
      {"backtab wraps to the last", {Key::Backtab, Key::Enter}, 2, "Later"},
      {"left and up move back", {Key::Tab, Key::Tab, Key::Left, Key::Up, Key::Enter}, 0, "Deploy"},
      {"escape", {Key::Tab, Key::Escape}, -1, ""},
  };
  // A fresh Dialog for each case, so the focus always starts on the first button.
  for (const Case& c : cases) {
    Dialog d("Sure?", {"Deploy", "Cancel", "Later"});
    for (Key key : c.keys) d.h.press(key);
    EXPECT_EQ(d.reports, 1) << c.name;
    EXPECT_EQ(d.done.index, c.index) << c.name;
    EXPECT_EQ(d.done.label, c.label) << c.name;
  }
}

TEST(Modal, ClickOnAButtonReportsItAndClicksOutsideReachNothingInside) {
  Dialog d("Sure?", {"Deploy", "Cancel"});
  const Rect box = d.modal->rect();
  // The button row is the third from the bottom, with one blank row and the bottom border below
  // it.
  const int row = box.y + box.height - 3;
  d.h.click(box.x + 1, row);  // inside the box, not on a button
  EXPECT_EQ(d.reports, 0);
  // Buttons "  Deploy  " and "  Cancel  " one apart, centred in the inner width.
  const int inner = box.width - 4;
  // For Sure? the inner width is 26, since the buttons need only 22. The two padded buttons and
  // their one-cell gap take 10 + 1 + 10 = 21 cells, centred after the border and the padding
  // column.
  const int start = box.x + 2 + (inner - 21) / 2;
  // Offset 11 is where "  Cancel  " begins, and 3 more lands on its label.
  d.h.click(start + 11 + 3, row);
  EXPECT_EQ(d.reports, 1);
  EXPECT_EQ(d.done.index, 1);
  EXPECT_EQ(d.done.label, "Cancel");
}

TEST(Modal, DoneHandlerMayRemoveTheDialogsPage) {
  Harness h;
  auto stack = std::make_unique<Pages>();
  Probe* main = stack->addPage("main", std::make_unique<Probe>("main"), true, true);
  Pages* pages = h.show(std::move(stack));
  auto modal = std::make_unique<Modal>();
  modal->setText("OOPS!\nx").addButtons({"OK"}).setDoneHandler([&](int, const std::string&) {
    pages->hidePage("errorMessage");
    pages->removePage("errorMessage");
  });
  pages->addPage("errorMessage", std::move(modal), false, true);
  // Draws once so the dialog is showing before the key reaches it.
  h.redraw();
  h.press(Key::Enter);
  EXPECT_FALSE(pages->hasPage("errorMessage"));
  EXPECT_EQ(h.app.focused(), main);
  // Column 25 of row 8 held the box's top-left corner, so blanks there show that the dialog is no
  // longer drawn.
  EXPECT_EQ(h.row(8).substr(25, 3), "   ");
}

}  // namespace
}  // namespace tui
