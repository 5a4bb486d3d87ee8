/*
 * Tests flexSizes, which shares a length among items that each have a fixed size or a proportion.
 * It also tests Flex containers on a Harness: where items land, how oversized items are cut, which
 * item gets the focus, and what a Flex paints. Pages put a dotted page under a Flex so the tests
 * can see which cells the Flex leaves untouched.
 */
#include "tui/widgets/flex.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/pages.h"
#include "tui/widgets/text_view.h"

namespace tui {
namespace {

using testing::Harness;
using testing::Probe;

// One flexSizes call. Each FlexSizing is {fixed size, proportion}, and expected holds the size
// given to each item, in order.
struct SizingCase {
  const char* name;
  std::vector<FlexSizing> items;
  int available;
  std::vector<int> expected;
};

TEST(FlexSizes, SharesByTheRuleInOrder) {
  // The expected sizes fit this rule: fixed sizes are taken first, then each flexible item in turn
  // gets the remaining length times its proportion over the remaining proportions, rounded down.
  // Down 30 this gives 30*1/8=3, then 27*6/7=23, then the last 4. Across 81 with a fixed 40, the
  // spacers get 41*1/2=20 and 21.
  const SizingCase cases[] = {
      {"pop-up across 80", {{0, 1}, {0, 6}, {0, 1}}, 80, {10, 60, 10}},
      {"pop-up down 25", {{0, 1}, {0, 6}, {0, 1}}, 25, {3, 18, 4}},
      {"pop-up across 120", {{0, 1}, {0, 6}, {0, 1}}, 120, {15, 90, 15}},
      {"pop-up down 30", {{0, 1}, {0, 6}, {0, 1}}, 30, {3, 23, 4}},
      {"fixed pop-up width, spacers halve the rest", {{0, 1}, {40, 6}, {0, 1}}, 81, {20, 40, 21}},
      {"main screen rows on 25", {{8, 1}, {0, 1}, {5, 1}}, 25, {8, 12, 5}},
      {"main screen rows on 30", {{8, 1}, {0, 1}, {5, 1}}, 30, {8, 17, 5}},
      {"fixed sizes kept when they do not fit", {{8, 1}, {0, 1}, {5, 1}}, 10, {8, 0, 5}},
      {"fixed item after a flexible one", {{0, 1}, {40, 1}}, 120, {80, 40}},
      {"last takes the remainder", {{0, 1}, {0, 1}, {0, 1}}, 10, {3, 3, 4}},
      {"nothing to share", {{0, 1}, {0, 6}}, 0, {0, 0}},
      {"no items", {}, 50, {}},
  };
  for (const SizingCase& c : cases) {
    EXPECT_EQ(flexSizes(c.items, c.available), c.expected) << c.name;
  }
}

// The pop-up frame: spacer(0,1) | column[spacer(0,1), content(0,6), spacer(0,1)](0,6) | spacer(0,1).
std::unique_ptr<Flex> popUpFrame(std::unique_ptr<Widget> content, Widget** placed) {
  // The inner column centres the content vertically with 1:6:1 spacers, and the outer row does the
  // same across. Only the content item, and the column that holds it, carry the focus flag.
  auto inner = std::make_unique<Flex>(FlexDirection::Column);
  inner->addSpacer(0, 1);
  *placed = inner->addItem(std::move(content), 0, 6, true);
  inner->addSpacer(0, 1);
  auto frame = std::make_unique<Flex>(FlexDirection::Row);
  frame->addSpacer(0, 1);
  frame->addItem(std::move(inner), 0, 6, true);
  frame->addSpacer(0, 1);
  return frame;
}

TEST(Flex, PopUpFramePlacesContentAndShowsWhatLiesBeneath) {
  struct Case {
    int width, height;
    Rect expected;
  };
  // On 80x25 the row gives the column 60 cells starting at x=10, and the column gives the box 18
  // rows starting at y=3, as in the "pop-up" sizing cases.
  for (const Case& c : {Case{80, 25, {10, 3, 60, 18}}, Case{120, 30, {15, 3, 90, 23}}}) {
    Harness h(c.width, c.height);
    auto pages = std::make_unique<Pages>();
    auto below = std::make_unique<TextView>();
    // Every cell is filled with dots, so any cell the pop-up leaves undrawn shows a dot.
    below->setText(std::string(static_cast<std::size_t>(c.width * c.height), '.'));
    pages->addPage("main", std::move(below), true, true);
    auto box = std::make_unique<Box>();
    box->setBorder(true);
    Widget* content = nullptr;
    pages->addPage("popup", popUpFrame(std::move(box), &content), true, true);
    h.show(std::move(pages));

    EXPECT_EQ(content->rect(), c.expected) << c.width << "x" << c.height;
    const Rect& r = c.expected;
    // Both corners landing on the rect's ends show that the bordered box fills exactly the placed
    // rect.
    EXPECT_EQ(h.screen.cellAt(r.x, r.y).text, "┌");
    EXPECT_EQ(h.screen.cellAt(r.x + r.width - 1, r.y + r.height - 1).text, "┘");
    // Spacers paint nothing: the page beneath shows around the frame.
    EXPECT_EQ(h.screen.cellAt(r.x - 1, r.y).text, ".");
    EXPECT_EQ(h.screen.cellAt(r.x, r.y - 1).text, ".");
    EXPECT_EQ(h.screen.cellAt(r.x + r.width, r.y + r.height).text, ".");
  }
}

TEST(Flex, OversizedFixedItemsAreCutAtTheContainerEdge) {
  Harness h(20, 6);
  auto outer = std::make_unique<Flex>(FlexDirection::Column);
  auto column = std::make_unique<Flex>(FlexDirection::Column);
  auto top = std::make_unique<Box>();
  top->setBorder(true);
  // The column gives its box 8 rows, but the outer flex gives the column only 4.
  column->addItem(std::move(top), 8, 1, false);
  outer->addItem(std::move(column), 4, 1, false);
  auto below = std::make_unique<TextView>();
  below->setText("below");
  outer->addItem(std::move(below), 0, 1, false);
  h.show(std::move(outer));
  // The 8-row box is cut after the column's 4 rows; the view below is untouched.
  EXPECT_EQ(h.screen.cellAt(0, 3).text, "│");
  EXPECT_EQ(h.row(4).substr(0, 5), "below");
}

TEST(Flex, FocusGoesToFirstItemWithContentAndFlagAndKeysFollowIt) {
  Harness h;
  auto flex = std::make_unique<Flex>(FlexDirection::Row);
  // Item a lacks the focus flag, so b, the first flagged item, gets the focus; c is also flagged
  // but comes later.
  Probe* a = flex->addItem(std::make_unique<Probe>("a"), 10, 1, false);
  flex->addSpacer(0, 1);
  Probe* b = flex->addItem(std::make_unique<Probe>("b"), 10, 1, true);
  Probe* c = flex->addItem(std::make_unique<Probe>("c"), 10, 1, true);
  h.show(std::move(flex));

  EXPECT_EQ(h.app.focused(), b);
  h.press(Key::F2);
  ASSERT_EQ(b->keys.size(), 1u);
  EXPECT_TRUE(a->keys.empty());
  EXPECT_TRUE(c->keys.empty());

  // A click goes to the item under the pointer; a click on the spacer is not taken.
  h.click(a->rect().x + 1, 0);
  EXPECT_EQ(a->clicks, 1);
  EXPECT_EQ(h.app.focused(), a);
  // Item a is 10 cells wide, so 3 past its right edge lands on the flexible spacer between a and
  // b.
  h.click(a->rect().x + a->rect().width + 3, 0);
  EXPECT_EQ(h.app.focused(), a);
  EXPECT_EQ(b->clicks + c->clicks, 0);
}

TEST(Flex, WithoutFocusFlagTheContainerKeepsTheFocus) {
  Harness h;
  // Built with no direction given. Its only item has no focus flag, so the focus stays on the
  // container itself.
  auto flex = std::make_unique<Flex>();
  flex->addItem(std::make_unique<Probe>("a"), 0, 1, false);
  Flex* raw = h.show(std::move(flex));
  EXPECT_EQ(h.app.focused(), raw);
}

TEST(Flex, PaintsNoBackgroundButDrawsItsBorderOnItsColour) {
  Harness h(20, 6);
  auto pages = std::make_unique<Pages>();
  auto below = std::make_unique<TextView>();
  below->setText(std::string(120, '.'));
  pages->addPage("below", std::move(below), true, true);
  // A Flex with a border, on top of the dotted page. Only the border and the title take the white
  // background, and the title is red; the inside keeps the dots beneath.
  auto frame = std::make_unique<Flex>();
  frame->setBorder(true);
  frame->setBackgroundColor(colors::White);
  frame->setTitle("T");
  frame->setTitleColor(colors::Red);
  frame->setTitleAlign(Align::Left);
  pages->addPage("frame", std::move(frame), true, true);
  h.show(std::move(pages));
  EXPECT_TRUE(h.row(0).starts_with("┌T────")) << h.row(0);
  EXPECT_EQ(h.bg(0, 0), colors::White);
  EXPECT_EQ(h.fg(1, 0), colors::Red);
  EXPECT_EQ(h.bg(0, 3), colors::White);
  EXPECT_EQ(h.screen.cellAt(5, 3).text, ".");  // inside: nothing painted
  EXPECT_EQ(h.bg(5, 3), colors::Black);
}

}  // namespace
}  // namespace tui
