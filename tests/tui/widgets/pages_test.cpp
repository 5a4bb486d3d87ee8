/*
 * Checks the Pages stack of named pages. The topmost visible page holds the focus, and adding
 * under a name already in use replaces that page and raises it. A page added without resizing
 * keeps its own rectangle and covers only that. Clicks are offered from the top page down, and a
 * page may hide and remove itself while handling its own key. The Stack fixture shows a
 * full-screen main Probe, and addPopup places a Probe at a fixed rectangle above it, then redraws.
 */
#include "tui/widgets/pages.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/flex.h"

namespace tui {
namespace {

using testing::Harness;
using testing::Probe;

// A page of one probe filling the screen, another of a probe at a fixed place.
struct Stack {
  Harness h;
  Pages* pages = nullptr;
  Probe* main = nullptr;

  Stack() {
    auto stack = std::make_unique<Pages>();
    main = stack->addPage("main", std::make_unique<Probe>("main"), true, true);
    pages = h.show(std::move(stack));
  }
  // setRect comes before adding because the page is added with resize false and keeps whatever
  // rectangle it already has.
  Probe* addPopup(const std::string& name, Rect place) {
    auto probe = std::make_unique<Probe>(name);
    probe->setRect(place);
    Probe* raw = pages->addPage(name, std::move(probe), false, true);
    h.redraw();
    return raw;
  }
};

TEST(Pages, FocusFollowsTheTopmostVisiblePage) {
  Stack s;
  EXPECT_EQ(s.h.app.focused(), s.main);
  // The newly visible page on top takes the focus, so the Enter below reaches only it.
  Probe* popup = s.addPopup("popup", {5, 5, 10, 2});
  EXPECT_EQ(s.h.app.focused(), popup);
  s.h.press(Key::Enter);
  EXPECT_EQ(popup->keys.size(), 1u);
  EXPECT_TRUE(s.main->keys.empty());

  s.pages->hidePage("popup");
  EXPECT_EQ(s.h.app.focused(), s.main);
  EXPECT_EQ(s.pages->frontPage(), "main");
  s.pages->removePage("popup");
  EXPECT_EQ(s.pages->pageNames(), std::vector<std::string>{"main"});
  EXPECT_EQ(s.h.app.focused(), s.main);

  // Removing without hiding first hands the focus back as well.
  s.addPopup("again", {0, 0, 5, 1});
  s.pages->removePage("again");
  EXPECT_EQ(s.h.app.focused(), s.main);
}

TEST(Pages, AddingUnderAnExistingNameReplacesThatPage) {
  Stack s;
  s.addPopup("dialog", {0, 0, 5, 1});
  s.addPopup("other", {0, 2, 5, 1});
  Probe* second = s.addPopup("dialog", {0, 4, 5, 1});
  // The replacement moves to the top, after other, instead of keeping the old page's place.
  EXPECT_EQ(s.pages->pageNames(), (std::vector<std::string>{"main", "other", "dialog"}));
  EXPECT_EQ(s.pages->page("dialog"), second);
  EXPECT_EQ(s.h.app.focused(), second);
}

TEST(Pages, PagesAddedBeforeTheStackHasTheFocusTakeNothingAndLieBeneath) {
  Harness h;
  auto stack = std::make_unique<Pages>();
  stack->addPage("early", std::make_unique<Probe>("early"), true, true);
  // Both pages fill the screen. main, added last, lies on top, takes the focus and covers early's
  // label.
  Probe* main = stack->addPage("main", std::make_unique<Probe>("main"), true, true);
  h.show(std::move(stack));
  EXPECT_EQ(h.app.focused(), main);
  EXPECT_EQ(h.row(0).substr(0, 5), "main ");
}

TEST(Pages, PageWithoutResizeKeepsItsOwnPlaceAndCoversOnlyThere) {
  Stack s;
  s.addPopup("popup", {5, 1, 5, 1});
  EXPECT_EQ(s.pages->page("popup")->rect(), (Rect{5, 1, 5, 1}));
  EXPECT_EQ(s.h.row(0).substr(0, 4), "main");
  EXPECT_EQ(s.h.row(1).substr(5, 5), "popup");
  s.pages->hidePage("popup");
  s.h.redraw();
  // The main probe draws only its label on row 0, so once the pop-up is hidden its cells go blank.
  EXPECT_EQ(s.h.row(1).substr(5, 5), "     ");
}

TEST(Pages, MouseIsOfferedFromTheTopDown) {
  Stack s;
  Probe* popup = s.addPopup("popup", {5, 5, 10, 2});
  s.h.click(6, 5);  // on the pop-up: the main page never sees it
  EXPECT_EQ(popup->clicks, 1);
  EXPECT_EQ(s.main->clicks, 0);
  // The pop-up does not take a click outside its rectangle, so the click falls through to the page
  // beneath.
  s.h.click(30, 20);  // beside it: the pop-up does not take it, the main page does
  EXPECT_EQ(s.main->clicks, 1);
  s.pages->hidePage("popup");
  s.h.click(6, 5);  // hidden pages take nothing
  EXPECT_EQ(popup->clicks, 1);
  EXPECT_EQ(s.main->clicks, 2);
}

// Calls its handler, then still reads its own state: fatal under AddressSanitizer if the handler
// destroyed it at once.
class SelfRemover : public Box {
 public:
  std::function<void()> onEnter;
  std::string seen = "alive";
  std::string after;
  void draw(Canvas&) override {}

 protected:
  // Other keys return false and stay unhandled. After onEnter the handler still reads seen, which
  // is defined behaviour only if removePage inside the event has not yet destroyed this object.
  bool handleKey(const KeyEvent& key, const FocusSetter&) override {
    if (key.key != Key::Enter) return false;
    onEnter();
    after = seen;
    return true;
  }
};

TEST(Pages, APageMayRemoveItselfFromItsOwnHandler) {
  Stack s;
  auto remover = std::make_unique<SelfRemover>();
  remover->setRect({0, 0, 3, 1});
  remover->onEnter = [&] {
    s.pages->hidePage("self");
    s.pages->removePage("self");
  };
  s.pages->addPage("self", std::move(remover), false, true);
  s.h.press(Key::Enter);
  EXPECT_FALSE(s.pages->hasPage("self"));
  EXPECT_EQ(s.h.app.focused(), s.main);
  // A key after the removal reaches main, so input no longer goes to the removed page.
  s.h.press(Key::F3);
  EXPECT_EQ(s.main->keys.size(), 1u);
}

TEST(Pages, EmptyStackHoldsTheFocusItselfAndTakesThePageAddedLater) {
  Harness h;
  Pages* pages = h.show(std::make_unique<Pages>());
  // With no page to hand the focus to, the stack keeps it itself. A page added hidden later does
  // not take it.
  EXPECT_EQ(h.app.focused(), pages);
  Probe* first = pages->addPage("first", std::make_unique<Probe>(), true, true);
  EXPECT_EQ(h.app.focused(), first);
  pages->addPage("hidden", std::make_unique<Probe>(), true, false);
  EXPECT_EQ(h.app.focused(), first);
}

}  // namespace
}  // namespace tui
