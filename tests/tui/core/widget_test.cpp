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

TEST(WidgetDelivery, PasteArrivesAsTypedKeysThroughTheCapture) {
  ProbeWidget widget;
  int captured = 0;
  widget.setKeyCapture([&](const KeyEvent& key) -> std::optional<KeyEvent> {
    ++captured;
    return key;
  });
  // CR LF is one Enter; an escape sequence in the paste is not a key.
  EXPECT_TRUE(widget.deliverPaste("a\xc3\xa9\r\nb\t\x1b[A\n", kNoFocus));

  const std::vector<KeyEvent> expected{
      KeyEvent::character(U'a'),    KeyEvent::character(U'\u00e9'), KeyEvent::of(Key::Enter),
      KeyEvent::character(U'b'),    KeyEvent::of(Key::Tab),         KeyEvent::character(U'['),
      KeyEvent::character(U'A'),    KeyEvent::of(Key::Enter),
  };
  EXPECT_EQ(widget.keys, expected);
  EXPECT_EQ(captured, static_cast<int>(expected.size()));

  ProbeWidget deaf;
  deaf.takesKeys = false;
  EXPECT_FALSE(deaf.deliverPaste("abc", kNoFocus));
}

}  // namespace
}  // namespace tui
