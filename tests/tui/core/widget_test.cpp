#include "tui/core/widget.h"

#include <gtest/gtest.h>

#include "probe_widget.h"

namespace tui {
namespace {

using testing::ProbeWidget;

const FocusSetter kNoFocus = [](Widget*) {};

TEST(WidgetDelivery, KeyCaptureSeesTheKeyFirstAndMayReplaceOrSwallowIt) {
  ProbeWidget widget;
  std::vector<KeyEvent> seen;
  widget.setKeyCapture([&](const KeyEvent& key) -> std::optional<KeyEvent> {
    seen.push_back(key);
    if (key.key == Key::Down) return KeyEvent::of(Key::Tab);
    if (key.key == Key::Tab) return std::nullopt;
    return key;
  });

  EXPECT_TRUE(widget.deliverKey(KeyEvent::of(Key::Down), kNoFocus));
  EXPECT_TRUE(widget.deliverKey(KeyEvent::of(Key::Tab), kNoFocus));  // swallowed counts as used
  EXPECT_TRUE(widget.deliverKey(KeyEvent::character(U'x'), kNoFocus));

  EXPECT_EQ(seen.size(), 3u);
  ASSERT_EQ(widget.keys.size(), 2u);
  EXPECT_EQ(widget.keys[0], KeyEvent::of(Key::Tab));  // the replacement, not Down
  EXPECT_EQ(widget.keys[1], KeyEvent::character(U'x'));

  widget.takesKeys = false;
  EXPECT_FALSE(widget.deliverKey(KeyEvent::of(Key::F2), kNoFocus));  // unused keys report false
}

TEST(WidgetDelivery, MouseCaptureMaySwallowBeforeTheHandler) {
  ProbeWidget widget;
  bool swallow = true;
  widget.setMouseCapture([&](const MouseEvent&, const FocusSetter&) { return swallow; });
  const MouseEvent click{{1, 1}, MouseButton::Left, MouseAction::Press, ModNone};

  EXPECT_TRUE(widget.deliverMouse(click, kNoFocus));
  EXPECT_TRUE(widget.mice.empty());

  swallow = false;
  widget.takesMouse = false;
  EXPECT_FALSE(widget.deliverMouse(click, kNoFocus));
  EXPECT_EQ(widget.mice.size(), 1u);
}

// A paste is text, not typing: a widget that takes no text takes nothing from it, and neither its
// key capture nor its key handler hears of it (a pasted line break would otherwise press Enter).
TEST(WidgetDelivery, APasteIsNeverTypedIntoAWidgetThatTakesNoText) {
  ProbeWidget widget;
  int captured = 0;
  widget.setKeyCapture([&](const KeyEvent& key) -> std::optional<KeyEvent> {
    ++captured;
    return key;
  });
  EXPECT_FALSE(widget.deliverPaste(PasteEvent{"/srv/app\n"}, kNoFocus));
  EXPECT_FALSE(widget.deliverPaste(PasteEvent{"a\r\n\tb\x1b[A "}, kNoFocus));
  EXPECT_EQ(captured, 0);
  EXPECT_TRUE(widget.keys.empty());
}

}  // namespace
}  // namespace tui
