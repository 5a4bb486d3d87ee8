/*
 * Tests the decoder that turns console input records into key, mouse and resize events by feeding
 * each case's records through one decoder and comparing the whole event list. Tables of named
 * cases cover keys with modifiers, surrogate halves split across records, mouse button changes and
 * the wheel, and window records. Each case gets a fresh decoder, so state such as a held button or
 * a pending high surrogate never carries over from one case to the next.
 */
#include "tui/core/console_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

using namespace console;

// One decoder serves the whole list, because some results depend on earlier records, such as a
// held button or a waiting surrogate half.
std::vector<Event> decode(const std::vector<ConsoleInputRecord>& records) {
  ConsoleInputDecoder decoder;
  std::vector<Event> events;
  for (const ConsoleInputRecord& record : records) decoder.feed(record, events);
  return events;
}

// Builds a key-down record in ConsoleKeyRecord's field order (down, repeat, key code, character,
// control state); repeat defaults to a single press.
ConsoleKeyRecord down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0, std::uint16_t repeat = 1) {
  return ConsoleKeyRecord{true, repeat, vk, ch, state};
}

// For wheel records the signed delta sits in the high 16 bits of buttons, which is why the wheel
// case builds its values by shifting.
ConsoleMouseRecord mouse(int x, int y, std::uint32_t buttons, std::uint32_t flags = 0, std::uint32_t state = 0) {
  return ConsoleMouseRecord{Point{x, y}, buttons, state, flags};
}

struct Case {
  std::string name;
  std::vector<ConsoleInputRecord> records;
  std::vector<Event> expected;
};

// All rows run inside one test, so the case name in each failure message is what tells which row
// broke.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& row : cases) {
    EXPECT_EQ(decode(row.records), row.expected) << "case: " << row.name;
  }
}

TEST(ConsoleInputDecoder, KeysBecomeKeyEvents) {
  // Left Ctrl with right Alt is AltGr, and the cases expect it to give the plain typed character
  // with no modifiers.
  constexpr std::uint32_t ctrl = LeftCtrlPressed;
  constexpr std::uint32_t altGr = LeftCtrlPressed | RightAltPressed;
  // The rows set the rules. Shift is dropped once it has shaped the character. A control character
  // under Ctrl maps back to its letter, but Backspace and Escape come from their key codes.
  // Modifier keys alone and key releases give nothing, except an Alt release that carries a
  // composed character. A repeat count of 3 gives three events.
  expectCases({
      {"plain letter", {down('A', u'a')}, {KeyEvent::character(U'a')}},
      {"shifted letter keeps no Shift", {down('A', u'A', ShiftPressed)}, {KeyEvent::character(U'A')}},
      {"key release types nothing", {ConsoleKeyRecord{false, 1, 'A', u'a', 0}}, {}},
      {"Ctrl+C names the letter", {down('C', 0x03, ctrl)}, {KeyEvent::ctrl('c')}},
      {"right Ctrl+V", {down('V', 0x16, RightCtrlPressed)}, {KeyEvent::ctrl('v')}},
      {"Ctrl+[ is not Escape", {down(0xDB, 0x1B, ctrl)}, {KeyEvent::character(U'[', ModCtrl)}},
      {"Ctrl+letter without a character", {down('B', 0, ctrl | LeftAltPressed)},
       {KeyEvent::character(U'b', ModCtrl | ModAlt)}},
      {"Alt+letter", {down('X', u'x', LeftAltPressed)}, {KeyEvent::character(U'x', ModAlt)}},
      {"AltGr character is plain", {down('Q', u'@', altGr)}, {KeyEvent::character(U'@')}},
      {"layout character without a key code", {down(0, u'\u00e9')}, {KeyEvent::character(U'\u00e9')}},
      {"Enter", {down(0x0D, u'\r')}, {KeyEvent::of(Key::Enter)}},
      {"Backspace is not Ctrl+H", {down(0x08, 0x08)}, {KeyEvent::of(Key::Backspace)}},
      {"Tab", {down(0x09, u'\t')}, {KeyEvent::of(Key::Tab)}},
      {"Shift+Tab is Backtab", {down(0x09, u'\t', ShiftPressed)}, {KeyEvent::of(Key::Backtab)}},
      {"Escape", {down(0x1B, 0x1B)}, {KeyEvent::of(Key::Escape)}},
      {"arrows", {down(0x26, 0, EnhancedKey), down(0x28, 0, EnhancedKey), down(0x25, 0), down(0x27, 0)},
       {KeyEvent::of(Key::Up), KeyEvent::of(Key::Down), KeyEvent::of(Key::Left), KeyEvent::of(Key::Right)}},
      {"function keys", {down(0x70, 0), down(0x74, 0), down(0x7B, 0)},
       {KeyEvent::of(Key::F1), KeyEvent::of(Key::F5), KeyEvent::of(Key::F12)}},
      {"navigation block", {down(0x21, 0), down(0x22, 0), down(0x24, 0), down(0x23, 0), down(0x2D, 0), down(0x2E, 0)},
       {KeyEvent::of(Key::PageUp), KeyEvent::of(Key::PageDown), KeyEvent::of(Key::Home), KeyEvent::of(Key::End),
        KeyEvent::of(Key::Insert), KeyEvent::of(Key::Delete)}},
      {"Ctrl+Delete keeps Ctrl", {down(0x2E, 0, ctrl | EnhancedKey)}, {KeyEvent{Key::Delete, 0, ModCtrl}}},
      {"modifier keys alone", {down(0x10, 0, ShiftPressed), down(0x11, 0, ctrl), down(0x12, 0, LeftAltPressed), down(0x14, 0)},
       {}},
      {"repeat count", {down(0x28, 0, 0, 3)},
       {KeyEvent::of(Key::Down), KeyEvent::of(Key::Down), KeyEvent::of(Key::Down)}},
      {"Alt and number pad compose on release", {ConsoleKeyRecord{false, 1, 0x12, u'\u00f1', 0}},
       {KeyEvent::character(U'\u00f1')}},
  });
}

TEST(ConsoleInputDecoder, SurrogatePairsJoinAcrossRecords) {
  // A high half waits for the next record. A letter arriving first turns it into U+FFFD ahead of
  // the letter, while a key such as Enter drops it, and the low half that follows alone becomes
  // U+FFFD.
  expectCases({
      {"pair", {down(0, 0xD83D), down(0, 0xDE00)}, {KeyEvent::character(U'\U0001F600')}},
      {"pair then letter", {down(0, 0xD83E), down(0, 0xDD8A), down('A', u'a')},
       {KeyEvent::character(U'\U0001F98A'), KeyEvent::character(U'a')}},
      {"lone low half", {down(0, 0xDE00)}, {KeyEvent::character(U'\uFFFD')}},
      {"high half cut off by a letter", {down(0, 0xD83D), down('A', u'a')},
       {KeyEvent::character(U'\uFFFD'), KeyEvent::character(U'a')}},
      {"high half cut off by a key", {down(0, 0xD83D), down(0x0D, u'\r'), down(0, 0xDE00)},
       {KeyEvent::of(Key::Enter), KeyEvent::character(U'\uFFFD')}},
  });
}

TEST(ConsoleInputDecoder, MouseRecordsBecomePressesReleasesMovesAndWheel) {
  const Point at{3, 4};
  const auto event = [&](MouseButton button, MouseAction action, std::uint8_t modifiers = ModNone) {
    return Event{MouseEvent{at, button, action, modifiers}};
  };
  const std::uint32_t wheelUp = 120u << 16;
  // -120 is cast through uint16_t first so that its sign does not fill the upper bits: it becomes
  // 0xFF88, shifted to 0xFF880000.
  const std::uint32_t wheelDown = static_cast<std::uint32_t>(static_cast<std::uint16_t>(-120)) << 16;
  // The cases expect a newly set button bit to give a Press, a cleared bit a Release, and a move
  // to carry the held button. A double click gives a second Press, and a horizontal wheel gives
  // nothing.
  expectCases({
      {"click", {mouse(3, 4, LeftButton), mouse(3, 4, 0)},
       {event(MouseButton::Left, MouseAction::Press), event(MouseButton::Left, MouseAction::Release)}},
      {"drag then release",
       {mouse(3, 4, LeftButton), mouse(3, 4, LeftButton, MouseMoved), mouse(3, 4, 0)},
       {event(MouseButton::Left, MouseAction::Press), event(MouseButton::Left, MouseAction::Move),
        event(MouseButton::Left, MouseAction::Release)}},
      {"move without buttons", {mouse(3, 4, 0, MouseMoved)}, {event(MouseButton::None, MouseAction::Move)}},
      {"second button while the first is held", {mouse(3, 4, LeftButton), mouse(3, 4, LeftButton | RightButton)},
       {event(MouseButton::Left, MouseAction::Press), event(MouseButton::Right, MouseAction::Press)}},
      {"middle button", {mouse(3, 4, MiddleButton)}, {event(MouseButton::Middle, MouseAction::Press)}},
      {"double click is a press", {mouse(3, 4, LeftButton), mouse(3, 4, LeftButton, DoubleClick)},
       {event(MouseButton::Left, MouseAction::Press), event(MouseButton::Left, MouseAction::Press)}},
      {"Ctrl+click", {mouse(3, 4, LeftButton, 0, LeftCtrlPressed)},
       {event(MouseButton::Left, MouseAction::Press, ModCtrl)}},
      {"wheel", {mouse(3, 4, wheelUp, MouseWheeled), mouse(3, 4, wheelDown, MouseWheeled)},
       {event(MouseButton::WheelUp, MouseAction::Press), event(MouseButton::WheelDown, MouseAction::Press)}},
      {"horizontal wheel ignored", {mouse(3, 4, wheelUp, MouseHWheeled)}, {}},
  });
}

TEST(ConsoleInputDecoder, WindowRecordsBecomeResizesAndOthersNothing) {
  expectCases({
      {"resize", {ConsoleResizeRecord{Size{120, 30}}}, {ResizeEvent{Size{120, 30}}}},
      {"focus or menu", {ConsoleOtherRecord{}}, {}},
  });
}

}  // namespace
}  // namespace tui
