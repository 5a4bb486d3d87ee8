/*
 * Drives a DropDown inside a column Flex through the Harness with keys and clicks. Each test
 * checks the shown field, whether the list is open, and the (text, index) reports the selected
 * handler receives. The Edition fixture builds the same layout for every test. The handler reports
 * once as soon as it is attached, so tests that count reports clear that first entry.
 */
#include "tui/widgets/drop_down.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/flex.h"

namespace tui {
namespace {

using testing::Harness;
using testing::Probe;

// The blank option is ten cells wide, the widest of the three options; the first test checks that
// the field is 10 cells wide.
const std::string kBlank(10, ' ');

// An "Edition" drop-down over a neighbour below it, as in a panel.
struct Edition {
  Harness h{40, 8};
  DropDown* dropDown = nullptr;
  Probe* below = nullptr;
  std::vector<std::pair<std::string, int>> chosen;

  Edition() {
    // The drop-down gets one fixed row and the focus flag. The Probe takes the remaining rows, so
    // the open list has to be drawn over it.
    auto flex = std::make_unique<Flex>(FlexDirection::Column);
    auto d = std::make_unique<DropDown>();
    d->setLabel("Edition").setOptions({kBlank, "Unicode", "Classic"});
    d->setCurrentOption(0);
    d->setSelectedHandler([this](const std::string& text, int index) { chosen.emplace_back(text, index); });
    dropDown = flex->addItem(std::move(d), 1, 1, true);
    below = flex->addItem(std::make_unique<Probe>("below-below-below"), 0, 1, false);
    h.show(std::move(flex));
  }
  // The label "Edition " fills columns 0-7, so the ten-cell field starts at column 8 of the top
  // row.
  std::string field() const { return h.row(0).substr(8, 10); }
};

TEST(DropDown, AttachingTheHandlerReportsTheInitialOption) {
  Edition e;
  EXPECT_EQ(e.chosen, (std::vector<std::pair<std::string, int>>{{kBlank, 0}}));
  EXPECT_EQ(e.dropDown->fieldWidth(), 10);
  EXPECT_EQ(e.h.row(0).substr(0, 8), "Edition ");
}

TEST(DropDown, ChoosingFromTheOpenList) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::string shown;
    std::vector<std::pair<std::string, int>> reported;  // after the initial report
  };
  const auto k = [](Key key) { return KeyEvent::of(key); };
  const auto ch = [](char32_t c) { return KeyEvent::character(c); };
  const Case cases[] = {
      {"enter, down, enter", {k(Key::Enter), k(Key::Down), k(Key::Enter)}, "Unicode   ", {{"Unicode", 1}}},
      {"space opens and chooses", {ch(' '), k(Key::Down), k(Key::Down), ch(' ')}, "Classic   ", {{"Classic", 2}}},
      {"tab and backtab move in the list", {k(Key::Enter), k(Key::Tab), k(Key::Tab), k(Key::Backtab), k(Key::Enter)},
       "Unicode   ", {{"Unicode", 1}}},
      {"the same option again runs the handler again",
       {k(Key::Enter), k(Key::Down), k(Key::Enter), k(Key::Enter), k(Key::Enter)}, "Unicode   ",
       {{"Unicode", 1}, {"Unicode", 1}}},
      {"escape restores without the handler", {k(Key::Enter), k(Key::Down), k(Key::Escape)}, kBlank, {}},
      {"typing opens at the prefix", {ch('c'), k(Key::Enter)}, "Classic   ", {{"Classic", 2}}},
      {"prefix ignores case", {ch('U'), ch('n'), k(Key::Enter)}, "Unicode   ", {{"Unicode", 1}}},
      {"backspace shortens the prefix", {ch('c'), ch('x'), k(Key::Backspace), k(Key::Enter)}, "Classic   ",
       {{"Classic", 2}}},
      {"a prefix matching nothing keeps the selection", {k(Key::Enter), k(Key::Down), ch('z'), k(Key::Enter)},
       "Unicode   ", {{"Unicode", 1}}},
      {"down at the end stays", {k(Key::Enter), k(Key::End), k(Key::Down), k(Key::Enter)}, "Classic   ",
       {{"Classic", 2}}},
  };
  for (const Case& c : cases) {
    Edition e;
    // Drops the report made on attach, so reported holds only what the keys caused.
    e.chosen.clear();
    for (const KeyEvent& key : c.keys) e.h.send(key);
    EXPECT_FALSE(e.dropDown->isOpen()) << c.name;
    EXPECT_EQ(e.field(), c.shown) << c.name;
    EXPECT_EQ(e.chosen, c.reported) << c.name;
  }
}

TEST(DropDown, OpenListIsDrawnAboveItsNeighboursAndFollowsTheSelection) {
  Edition e;
  e.h.press(Key::Enter);
  e.h.press(Key::Down);
  EXPECT_TRUE(e.dropDown->isOpen());
  // The list opens under the field at column 8, and its blank first option covers the probe's text
  // from there. That is why row 1 ends at "below-be" once trailing blanks are trimmed.
  EXPECT_EQ(e.h.rows(0, 3), (std::vector<std::string>{"Edition Unicode", "below-be", "        Unicode",
                                                       "        Classic"}));
  // The other rows of the list use a blue background; only the selected row is swapped to white on
  // blue.
  EXPECT_EQ(e.h.bg(8, 2), colors::White);  // the selection, reversed
  EXPECT_EQ(e.h.fg(8, 2), colors::Blue);
  EXPECT_EQ(e.h.bg(8, 3), colors::Blue);
  EXPECT_EQ(e.h.bg(8, 1), colors::Blue);
}

TEST(DropDown, ClosedDropDownLeavesNavigationKeysToItsContainer) {
  Edition e;
  for (Key key : {Key::Tab, Key::Backtab, Key::Escape, Key::Down, Key::Up}) {
    // A closed drop-down returns false for these keys so that its container can use them. The
    // lambda is a focus setter that does nothing.
    EXPECT_FALSE(e.dropDown->deliverKey(KeyEvent::of(key), [](Widget*) {})) << static_cast<int>(key);
  }
  bool exited = false;
  // Once an exit handler is set, Tab goes to it and deliverKey returns the handler's result, which
  // is true here.
  e.dropDown->setExitHandler([&](const KeyEvent&) { return exited = true; });
  EXPECT_TRUE(e.dropDown->deliverKey(KeyEvent::of(Key::Tab), [](Widget*) {}));
  EXPECT_TRUE(exited);
}

TEST(DropDown, MouseOpensChoosesAndClosesWithoutChoosing) {
  Edition e;
  e.chosen.clear();
  // Column 10 lies inside the field, which spans columns 8-17.
  e.h.click(10, 0);
  EXPECT_TRUE(e.dropDown->isOpen());
  e.h.click(9, 3);  // "Classic", drawn over the neighbour
  EXPECT_EQ(e.chosen, (std::vector<std::pair<std::string, int>>{{"Classic", 2}}));
  // The click landed on a cell the list shares with the probe, but only the list received it.
  EXPECT_EQ(e.below->clicks, 0);

  e.h.click(10, 0);
  e.h.click(30, 5);  // outside the list: closes it and reaches nothing else
  EXPECT_FALSE(e.dropDown->isOpen());
  EXPECT_EQ(e.below->clicks, 0);
  // Closing by an outside click reports nothing, so the field keeps "Classic".
  EXPECT_EQ(e.chosen.size(), 1u);
  EXPECT_EQ(e.field(), "Classic   ");
}

TEST(DropDown, LosingTheFocusClosesTheList) {
  Edition e;
  e.h.press(Key::Enter);
  e.h.app.setFocus(e.below);
  EXPECT_FALSE(e.dropDown->isOpen());
}

}  // namespace
}  // namespace tui
