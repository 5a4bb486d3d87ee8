/*
 * Tests the terminal input decoder: KeyDecoder::feed turns bytes read at a given time into key,
 * mouse and paste events and holds incomplete sequences, and expire releases or gives up what is
 * held once its deadline has passed. Expected and actual event lists are compared as text built by
 * describe, so a mismatch shows the differing fields. The table test replays each input whole, one
 * byte per read, and split in two at every position, so results must not depend on how reads cut
 * the bytes. Further tests cover the escape timeout, the paste quiet time, and the caps on paste
 * size and sequence length.
 */
#include "tui/core/key_decoder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tui {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

// A default time point. Only offsets from it matter, because every feed and expire call is timed
// relative to kStart.
const Clock::time_point kStart{};

// A named-key event carries rune 0.
KeyEvent key(Key k, std::uint8_t modifiers = ModNone) { return KeyEvent{k, 0, modifiers}; }
KeyEvent rune(char32_t r, std::uint8_t modifiers = ModNone) { return KeyEvent::character(r, modifiers); }
MouseEvent mouse(int x, int y, MouseButton button, MouseAction action, std::uint8_t modifiers = ModNone) {
  return MouseEvent{{x, y}, button, action, modifiers};
}

// Prints the fields of a key, mouse or paste event as text, casting enums to numbers. Any other
// alternative of Event yields an empty string. A paste that was cut short is marked "(cut)".
std::string describe(const Event& event) {
  std::ostringstream out;
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    out << "key " << static_cast<int>(k->key) << " rune " << static_cast<unsigned>(k->rune) << " mods "
        << int(k->modifiers);
  } else if (const auto* m = std::get_if<MouseEvent>(&event)) {
    out << "mouse " << m->position.x << "," << m->position.y << " button " << int(m->button) << " action "
        << int(m->action) << " mods " << int(m->modifiers);
  } else if (const auto* p = std::get_if<PasteEvent>(&event)) {
    out << "paste \"" << p->text << "\"" << (p->complete ? "" : " (cut)");
  }
  return out.str();
}

// Joins the descriptions with "; ", so two lists compare equal only when their events print the
// same and come in the same order.
std::string describeAll(const std::vector<Event>& events) {
  std::string all;
  for (const Event& event : events) all += describe(event) + "; ";
  return all;
}

// Feeds the chunks at one instant, then lets the escape timeout pass.
std::vector<Event> decodeChunks(const std::vector<std::string>& chunks) {
  KeyDecoder decoder;
  std::vector<Event> events;
  for (const std::string& chunk : chunks) {
    for (Event& event : decoder.feed(chunk, kStart)) events.push_back(std::move(event));
  }
  // Expiring at the longest allowed escape timeout flushes a trailing lone Escape or an unfinished
  // sequence. The "lone Escape at the end" and "Alt+O waits" cases depend on this.
  for (Event& event : decoder.expire(kStart + KeyDecoder::kMaximumEscapeTimeout)) events.push_back(std::move(event));
  return events;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<Event> expected;
};

// Each entry pairs an input with the events it must produce however it is split. The
// function-local static builds the table once, on first use.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"letters", "ab", {rune(U'a'), rune(U'b')}},
      {"two-byte UTF-8", "\xc3\xa9", {rune(U'\u00e9')}},
      {"three-byte UTF-8", "\xe4\xb8\xad", {rune(U'\u4e2d')}},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", {rune(U'\U0001F600')}},
      {"invalid byte", "\xff" "a", {rune(U'\ufffd'), rune(U'a')}},
      {"C1 control is no key", "\xc2\x9b" "a", {rune(U'a')}},
      {"Enter as CR and LF", "\r\n", {key(Key::Enter), key(Key::Enter)}},
      {"Tab", "\t", {key(Key::Tab)}},
      {"Backspace as DEL and BS", "\x7f\x08", {key(Key::Backspace), key(Key::Backspace)}},
      {"Ctrl+letters", std::string("\x01\x03\x1a", 3), {KeyEvent::ctrl('a'), KeyEvent::ctrl('c'), KeyEvent::ctrl('z')}},
      {"Ctrl+Space", std::string("\0", 1), {rune(U' ', ModCtrl)}},
      {"Ctrl+backslash", "\x1c", {rune(U'\\', ModCtrl)}},
      {"Shift+Tab", "\x1b[Z", {key(Key::Backtab)}},
      {"arrows, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {key(Key::Up), key(Key::Down), key(Key::Right), key(Key::Left)}},
      {"arrows, application mode", "\x1bOA\x1bOD", {key(Key::Up), key(Key::Left)}},
      {"modified arrows", "\x1b[1;5C\x1b[1;2A\x1b[1;3B", {key(Key::Right, ModCtrl), key(Key::Up, ModShift), key(Key::Down, ModAlt)}},
      {"Home in every form", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {key(Key::Home), key(Key::Home), key(Key::Home), key(Key::Home)}},
      {"End in every form", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {key(Key::End), key(Key::End), key(Key::End), key(Key::End)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key(Key::Insert), key(Key::Delete), key(Key::PageUp), key(Key::PageDown)}},
      {"Ctrl+Delete", "\x1b[3;5~", {key(Key::Delete, ModCtrl)}},
      {"F1-F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key(Key::F1), key(Key::F2), key(Key::F3), key(Key::F4)}},
      {"F1-F4 VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {key(Key::F1), key(Key::F2), key(Key::F3), key(Key::F4)}},
      {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {key(Key::F1), key(Key::F2), key(Key::F3), key(Key::F4), key(Key::F5)}},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {key(Key::F5), key(Key::F6), key(Key::F7), key(Key::F8), key(Key::F9), key(Key::F10), key(Key::F11), key(Key::F12)}},
      {"modified F-keys", "\x1b[1;2P\x1bO5Q\x1b[15;3~", {key(Key::F1, ModShift), key(Key::F2, ModCtrl), key(Key::F5, ModAlt)}},
      {"rxvt modified keys", "\x1b[2$\x1b[5^\x1b[a\x1bOd", {key(Key::Insert, ModShift), key(Key::PageUp, ModCtrl), key(Key::Up, ModShift), key(Key::Left, ModCtrl)}},
      {"CSI u", "\x1b[97;5u\x1b[13;3u", {KeyEvent::ctrl('a'), key(Key::Enter, ModAlt)}},
      {"Alt+letter", "\x1bx", {rune(U'x', ModAlt)}},
      {"Alt+UTF-8", "\x1b\xc3\xa9", {rune(U'\u00e9', ModAlt)}},
      {"Alt+control keys", "\x1b\x7f\x1b\r\x1b\x03", {key(Key::Backspace, ModAlt), key(Key::Enter, ModAlt), KeyEvent{Key::Rune, U'c', ModCtrl | ModAlt}}},
      {"Alt+arrow, rxvt", "\x1b\x1b[A", {key(Key::Up, ModAlt)}},
      {"Alt+O waits, then is a key", "\x1bO", {rune(U'O', ModAlt)}},
      {"lone Escape at the end", "a\x1b", {rune(U'a'), key(Key::Escape)}},
      {"two lone Escapes", "\x1b\x1b", {key(Key::Escape), key(Key::Escape)}},
      {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5m",
       {mouse(9, 4, MouseButton::Left, MouseAction::Press), mouse(9, 4, MouseButton::Left, MouseAction::Release)}},
      {"SGR middle and right", "\x1b[<1;3;3M\x1b[<2;1;1M",
       {mouse(2, 2, MouseButton::Middle, MouseAction::Press), mouse(0, 0, MouseButton::Right, MouseAction::Press)}},
      {"SGR drag and motion", "\x1b[<32;4;4M\x1b[<35;5;4M",
       {mouse(3, 3, MouseButton::Left, MouseAction::Move), mouse(4, 3, MouseButton::None, MouseAction::Move)}},
      {"SGR wheel", "\x1b[<64;2;2M\x1b[<65;2;2M",
       {mouse(1, 1, MouseButton::WheelUp, MouseAction::Press), mouse(1, 1, MouseButton::WheelDown, MouseAction::Press)}},
      {"SGR modifiers", "\x1b[<20;200;100M", {mouse(199, 99, MouseButton::Left, MouseAction::Press, ModCtrl | ModShift)}},
      {"horizontal wheel ignored", "\x1b[<66;2;2Ma", {rune(U'a')}},
      {"X10 mouse", "\x1b[M !!\x1b[M#!!", {mouse(0, 0, MouseButton::Left, MouseAction::Press), mouse(0, 0, MouseButton::None, MouseAction::Release)}},
      {"bracketed paste is one event", "\x1b[200~hello\r\nworld\x1b[201~", {PasteEvent{"hello\r\nworld"}}},
      {"paste keeps escape bytes as text", "x\x1b[200~a\x1b[Ab\x1b[201~y",
       {rune(U'x'), PasteEvent{"a\x1b[Ab"}, rune(U'y')}},
      {"empty paste", "\x1b[200~\x1b[201~", {PasteEvent{""}}},
      {"unknown sequences dropped whole", "\x1b[99X\x1b[?1;2c\x1b[I" "a", {rune(U'a')}},
      {"sequence broken by a control byte", "\x1b[1\r", {key(Key::Enter)}},
  };
  return table;
}

TEST(KeyDecoder, DecodesEveryFormWholeAndSplitAnywhere) {
  for (const Case& c : cases()) {
    const std::string expected = describeAll(c.expected);
    EXPECT_EQ(describeAll(decodeChunks({c.input})), expected) << c.name << " (one read)";

    std::vector<std::string> bytes;
    for (char b : c.input) bytes.emplace_back(1, b);
    EXPECT_EQ(describeAll(decodeChunks(bytes)), expected) << c.name << " (a byte a read)";

    // For an input of n bytes the split runs from 1 to n-1; for example, three bytes are tried as
    // 1+2 and as 2+1. Every decodeChunks call uses a fresh decoder, so no state carries over
    // between tries.
    for (std::size_t split = 1; split < c.input.size(); ++split) {
      EXPECT_EQ(describeAll(decodeChunks({c.input.substr(0, split), c.input.substr(split)})), expected)
          << c.name << " (split at " << split << ")";
    }
  }
}

TEST(KeyDecoder, LoneEscapeIsToldApartByTheTimeout) {
  // With a 25 ms timeout, a lone Escape fed at kStart gets the deadline kStart+25ms.
  KeyDecoder decoder(25ms);
  EXPECT_TRUE(decoder.feed("\x1b", kStart).empty());
  EXPECT_EQ(decoder.deadline(), kStart + 25ms);
  // The deadline is inclusive. At 24 ms nothing comes out; at 25 ms the Escape is released and the
  // deadline is cleared.
  EXPECT_TRUE(decoder.expire(kStart + 24ms).empty());
  EXPECT_EQ(describeAll(decoder.expire(kStart + 25ms)), describeAll({key(Key::Escape)}));
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // The rest of a sequence within the timeout completes it.
  EXPECT_TRUE(decoder.feed("\x1b", kStart).empty());
  // The rest arrives 20 ms later, inside the 25 ms window, so the bytes join into Up.
  EXPECT_EQ(describeAll(decoder.feed("[A", kStart + 20ms)), describeAll({key(Key::Up)}));

  // Only expire() judges by time. Bytes fed before it are joined however late they were read: a
  // busy reader that finds the rest of F1 waiting long after its first half still gets F1.
  EXPECT_TRUE(decoder.feed("\x1bO", kStart).empty());
  EXPECT_EQ(describeAll(decoder.feed("P", kStart + 500ms)), describeAll({key(Key::F1)}));
  EXPECT_TRUE(decoder.feed("\x1b", kStart).empty());
  EXPECT_EQ(describeAll(decoder.feed("x", kStart + 60ms)), describeAll({rune(U'x', ModAlt)}));
  // Once expired, a later key stands alone.
  EXPECT_TRUE(decoder.feed("\x1b", kStart).empty());
  EXPECT_EQ(describeAll(decoder.expire(kStart + 25ms)), describeAll({key(Key::Escape)}));
  EXPECT_EQ(describeAll(decoder.feed("x", kStart + 60ms)), describeAll({rune(U'x')}));

  // An unfinished sequence given up: Escape, then what followed as typed.
  EXPECT_TRUE(decoder.feed("\x1b[1;", kStart).empty());
  // Giving up replays the held bytes after the Escape as typed keys: '[', '1' and ';' each become
  // a rune.
  EXPECT_EQ(describeAll(decoder.expire(kStart + 30ms)), describeAll({key(Key::Escape), rune(U'['), rune(U'1'), rune(U';')}));

  // Half a UTF-8 character given up is a replacement character.
  EXPECT_TRUE(decoder.feed("\xe4\xb8", kStart).empty());
  // Each of the two held bytes becomes its own replacement rune, not one rune for the pair.
  EXPECT_EQ(describeAll(decoder.expire(kStart + 30ms)), describeAll({rune(U'\ufffd'), rune(U'\ufffd')}));
}

TEST(KeyDecoder, EscapeTimeoutIsNeverLongerThanFiftyMilliseconds) {
  // Asking for 500 ms still puts the deadline 50 ms after the Escape, because the timeout is
  // clamped.
  KeyDecoder decoder(500ms);
  decoder.feed("\x1b", kStart);
  EXPECT_EQ(decoder.deadline(), kStart + 50ms);
}

TEST(KeyDecoder, PasteWaitsForItsEndAcrossReadsWhileBytesKeepComing) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[200~line one\r", kStart).empty());
  // Once a paste start is seen, the deadline follows the paste quiet time instead of the escape
  // timeout.
  EXPECT_EQ(decoder.deadline(), kStart + KeyDecoder::kPasteQuietTime);
  // These checks need kPasteQuietTime above 400 ms. The gap from kStart to 400 ms, and the gap
  // from the feed at 400 ms to 800 ms, must each be too short to cut the paste.
  EXPECT_TRUE(decoder.expire(kStart + 400ms).empty());  // a slow paste is not cut while it flows
  // The chunk ends with the first bytes of the end mark. Those bytes must stay held rather than
  // become paste text or keys.
  EXPECT_TRUE(decoder.feed("line two\x1b[20", kStart + 400ms).empty());
  EXPECT_TRUE(decoder.expire(kStart + 800ms).empty());  // the quiet time counts from the last byte
  // Completing the end mark emits the paste. The trailing Escape stays held, now under an escape
  // deadline.
  EXPECT_EQ(describeAll(decoder.feed("1~\x1b", kStart + 800ms)), describeAll({PasteEvent{"line one\rline two"}}));
  // 100 ms after the last feed is past the clamped 50 ms escape timeout, so the held Escape comes
  // out.
  EXPECT_EQ(describeAll(decoder.expire(kStart + 900ms)), describeAll({key(Key::Escape)}));
}

// Whatever a paste holds, the decoder holds at most kMaximumPaste bytes of it, and a paste whose
// end mark never comes ends after the quiet time; either way the keys after it are keys again.
TEST(KeyDecoder, PasteIsBoundedInSizeAndTime) {
  // Bytes past cap are dropped and the event is marked incomplete. For example, cap+1 bytes with
  // an end mark give cap bytes and complete false.
  constexpr std::size_t cap = KeyDecoder::kMaximumPaste;
  struct PasteCase {
    const char* name;
    std::size_t size;    // pasted bytes ('x')
    bool endMark;        // the terminal sends the end mark
    std::size_t held;    // bytes the event holds
    bool complete;
  };
  const PasteCase pasteCases[] = {
      {"short, ended", 5, true, 5, true},
      {"exactly the cap, ended", cap, true, cap, true},
      {"one byte over the cap, ended", cap + 1, true, cap, false},
      {"thirty times the cap, ended", 30 * cap, true, cap, false},
      {"short, no end mark", 5, false, 5, true},
      {"over the cap, no end mark", 3 * cap, false, cap, false},
      {"empty, no end mark", 0, false, 0, true},
  };
  for (const PasteCase& c : pasteCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    // The paste starts at kStart+1ms, and every later feed happens at that same instant. The
    // quiet-time deadline is therefore measured from there.
    std::vector<Event> events = decoder.feed("\x1b[200~", kStart + 1ms);
    // In reads of 4 KiB, as the terminal hands them over, so the held text never grows past the cap.
    const std::string chunk(4096, 'x');
    // The last chunk is cut to what remains. For size 5 that is a single feed of five bytes; for
    // size 0 there is no feed at all.
    for (std::size_t sent = 0; sent < c.size; sent += chunk.size()) {
      for (Event& e : decoder.feed(std::string_view(chunk).substr(0, std::min(chunk.size(), c.size - sent)), kStart + 1ms)) {
        events.push_back(std::move(e));
      }
    }
    if (c.endMark) {
      for (Event& e : decoder.feed("\x1b[201~", kStart + 1ms)) events.push_back(std::move(e));
    } else {
      // One millisecond before the quiet time ends nothing comes out; at exactly the quiet time
      // the held paste is released.
      EXPECT_TRUE(decoder.expire(kStart + 1ms + KeyDecoder::kPasteQuietTime - 1ms).empty());
      for (Event& e : decoder.expire(kStart + 1ms + KeyDecoder::kPasteQuietTime)) events.push_back(std::move(e));
    }
    // There is exactly one event whatever the size, so an overlong paste is never split into
    // several.
    ASSERT_EQ(events.size(), 1u);
    const auto& paste = std::get<PasteEvent>(events[0]);
    EXPECT_EQ(paste.text, std::string(c.held, 'x'));
    EXPECT_EQ(paste.complete, c.complete);
    // Typing again: Enter and Ctrl+C are keys, not paste.
    EXPECT_EQ(describeAll(decoder.feed("\r\x03", kStart + 2s)), describeAll({key(Key::Enter), rune(U'c', ModCtrl)}));
    // No deadline means nothing is still held.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
  }
}

// The tail of a paste longer than the cap is swallowed up to the end mark: its line breaks are
// never taken as Enter.
TEST(KeyDecoder, TailOfAnOverlongPasteIsNeverTyped) {
  KeyDecoder decoder;
  // Everything after the first kMaximumPaste bytes lies beyond the cap: the carriage returns, the
  // tab and the arrow sequence. It is discarded until the end mark arrives.
  std::string text(KeyDecoder::kMaximumPaste, 'a');
  text += "\r\r\r\t\x1b[B";
  std::vector<Event> events = decoder.feed("\x1b[200~" + text + "\x1b[201~z", kStart);
  // Two events: the truncated paste and the z that follows the end mark.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(std::get<PasteEvent>(events[0]).complete);
  EXPECT_EQ(describe(events[1]), describe(rune(U'z')));
}

TEST(KeyDecoder, EndlessGarbageSequenceIsDroppedNotHeld) {
  KeyDecoder decoder;
  // No final byte comes within 64 bytes: the decoder drops the sequence there instead of holding
  // all further input; what follows is decoded as usual.
  decoder.feed("\x1b[" + std::string(100, '1'), kStart);
  // No deadline means no byte of the long sequence is still held.
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  // The z fed right after decodes alone, not as the final byte of the dropped sequence.
  const std::vector<Event> events = decoder.feed("z", kStart);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(describe(events[0]), describe(rune(U'z')));
}

}  // namespace
}  // namespace tui
