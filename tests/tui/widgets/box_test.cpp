/*
 * Draws Box borders, titles, colours and padding into a test harness and checks the resulting rows
 * and cell colours. Further tests check that key and mouse captures on a container act before its
 * child probe sees the event.
 */
#include "tui/widgets/box.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "tui/widgets/flex.h"

namespace tui {
namespace {

using testing::Harness;
using testing::Probe;

TEST(Box, BorderAndTitleInEachAlignment) {
  struct Case {
    Align align;
    const char* top;
  };
  const Case cases[] = {
      {Align::Left, "┌TITLE─────┐"},
      {Align::Center, "┌──TITLE───┐"},
      {Align::Right, "┌─────TITLE┐"},
  };
  for (const Case& c : cases) {
    Harness h(12, 3);
    auto box = std::make_unique<Box>();
    box->setBorder(true);
    box->setTitle("TITLE");
    box->setTitleAlign(c.align);
    h.show(std::move(box));
    // Worked example: 12 columns leave 10 between the corners and a 5-cell title leaves 5 spare.
    // Centre puts 2 before and 3 after, Left puts all 5 after, and Right puts all 5 before.
    EXPECT_EQ(h.row(0), c.top);
    EXPECT_EQ(h.row(1), "│          │");
    EXPECT_EQ(h.row(2), "└──────────┘");
  }
}

TEST(Box, LongTitleIsCutByCellsBetweenTheCorners) {
  Harness h(8, 3);
  auto box = std::make_unique<Box>();
  box->setBorder(true);
  box->setTitle("日本語のタイトル");  // two cells a character
  h.show(std::move(box));
  // Six cells between the corners hold three wide characters; none is split.
  EXPECT_EQ(h.row(0), "┌日本語┐");
}

TEST(Box, ColoursAndInnerRect) {
  Harness h(10, 6);
  auto box = std::make_unique<Box>();
  box->setBorder(true).setBorderColor(colors::Yellow).setBackgroundColor(colors::DarkBlue).setPadding(1, 0, 2, 1);
  Box* raw = h.show(std::move(box));
  // Worked example: 10×6 less the one-cell border leaves 8×4 at (1, 1). The rect at (3, 2) sized
  // 5×3 means two padding columns left and one right, one padding row above and none below.
  EXPECT_EQ(raw->innerRect(), (Rect{3, 2, 5, 3}));
  EXPECT_EQ(h.fg(0, 0), colors::Yellow);
  EXPECT_EQ(h.bg(0, 0), colors::DarkBlue);
  EXPECT_EQ(h.bg(4, 3), colors::DarkBlue);
}

TEST(Box, KeyCaptureReplacesOrSwallowsBeforeTheContent) {
  Harness h;
  auto flex = std::make_unique<Flex>();
  Probe* probe = flex->addItem(std::make_unique<Probe>(), 0, 1, true);
  flex->setKeyCapture([](const KeyEvent& key) -> std::optional<KeyEvent> {
    if (key.key == Key::Down) return KeyEvent::of(Key::Tab);
    if (key.key == Key::F1) return std::nullopt;
    return key;
  });
  h.show(std::move(flex));
  h.press(Key::Down);
  h.press(Key::F1);
  h.press(Key::Up);
  // Down arrives as Tab, F1 is swallowed and Up passes unchanged, so the probe records two keys.
  ASSERT_EQ(probe->keys.size(), 2u);
  EXPECT_EQ(probe->keys[0], KeyEvent::of(Key::Tab));
  EXPECT_EQ(probe->keys[1], KeyEvent::of(Key::Up));
}

TEST(Box, MouseCaptureSwallowsBeforeTheContent) {
  Harness h;
  auto flex = std::make_unique<Flex>();
  Probe* probe = flex->addItem(std::make_unique<Probe>(), 0, 1, false);
  bool blocked = true;
  // The capture reads blocked by reference, so changing it between clicks changes the outcome
  // without installing a new capture.
  flex->setMouseCapture([&](const MouseEvent&, const FocusSetter&) { return blocked; });
  h.show(std::move(flex));
  h.click(3, 3);
  EXPECT_EQ(probe->clicks, 0);
  blocked = false;
  h.click(3, 3);
  EXPECT_EQ(probe->clicks, 1);
}

}  // namespace
}  // namespace tui
