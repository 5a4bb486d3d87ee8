/*
 * Decodes terminal input bytes into events, holding undecoded bytes in pending_ between calls.
 * feed() and expire() both hand off to decode(), which walks pending_ through decodeOne().
 * decodeOne() routes Escape-led input through decodeEscape() to decodeCsi() or decodeSs3(). Each
 * returns a Step that tells decode() how many bytes it used and whether to wait for more. A
 * PasteStart step switches decode() to collectPaste(), which gathers bytes into paste_ until the
 * end mark and emits the event through finishPaste(). Only expire() passes force, which turns held
 * fragments into keys instead of waiting longer.
 */
#include "tui/core/key_decoder.h"

#include <algorithm>
#include <array>

#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A sequence longer than this is garbage; it is dropped rather than held for ever.
constexpr std::size_t kMaximumSequence = 64;


// Example: parameter 6 gives bits 5, that is Shift and Ctrl; parameter 9 (Meta alone) gives Alt,
// since Meta is folded into Alt. Values below 2, including an absent 0, mean no modifier.
std::uint8_t modifiersFromParameter(int parameter) {
  // xterm: parameter = 1 + (shift 1 | alt 2 | ctrl 4 | meta 8)
  if (parameter < 2) return ModNone;
  const int bits = parameter - 1;
  std::uint8_t modifiers = ModNone;
  if (bits & 1) modifiers |= ModShift;
  if (bits & (2 | 8)) modifiers |= ModAlt;
  if (bits & 4) modifiers |= ModCtrl;
  return modifiers;
}

// Keys of the "CSI number ~" family (VT220, xterm, rxvt, Linux console).
std::optional<Key> tildeKey(int number) {
  // Numbers not listed (16, 22 and others) give nullopt, and the caller drops the sequence; 200
  // never arrives here because decodeCsi tests for it first.
  switch (number) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4: case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    case 23: return Key::F11;
    case 24: return Key::F12;
    default: return std::nullopt;
  }
}

// Keys named by the final letter of "CSI letter" and "SS3 letter".
std::optional<Key> letterKey(char final) {
  switch (final) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    default: return std::nullopt;
  }
}

// Lower-case arrow finals carry no modifier parameter: the caller supplies one, Shift after CSI
// and Ctrl after SS3.
std::optional<Key> lowerArrow(char final) {
  switch (final) {
    case 'a': return Key::Up;
    case 'b': return Key::Down;
    case 'c': return Key::Right;
    case 'd': return Key::Left;
    default: return std::nullopt;
  }
}

KeyEvent keyWith(Key key, std::uint8_t modifiers) { return KeyEvent{key, 0, modifiers}; }

// A single control byte or DEL as a key.
KeyEvent controlKey(unsigned char byte) {
  switch (byte) {
    case '\r': case '\n': return KeyEvent::of(Key::Enter);
    case '\t': return KeyEvent::of(Key::Tab);
    case 0x7F: case 0x08: return KeyEvent::of(Key::Backspace);
    // NUL becomes Ctrl+Space; it is handled before the letter range, where 'a' + 0 - 1 would give
    // '`'.
    case 0x00: return KeyEvent::character(U' ', ModCtrl);
    default: break;
  }
  // 0x01-0x1A map to Ctrl+a..z, e.g. 0x03 gives 'a' + 2 = 'c'; Tab, LF, CR and BS lie in this
  // range but were taken by the switch above.
  if (byte <= 0x1A) return KeyEvent::ctrl(static_cast<char>('a' + byte - 1));
  // Only 0x1C-0x1F reach here, since decodeOne sends Escape to decodeEscape instead: 0x1C + 0x40
  // is '\'.
  return KeyEvent::character(static_cast<char32_t>(byte + 0x40), ModCtrl);  // Ctrl+\ ] ^ _
}

// Starts with one zero, so an empty body gives {0} and p[0] can always be read. Digits extend the
// last value, capped at 100000 so long runs cannot overflow int; other bytes are ignored. Example:
// "1;5" gives {1, 5} and ";5" gives {0, 5}.
std::vector<int> parseParameters(std::string_view text) {
  std::vector<int> parameters{0};
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      parameters.back() = std::min(parameters.back() * 10 + (c - '0'), 100000);
    } else if (c == ';') {
      parameters.push_back(0);
    } else if (c == ':') {
      break;  // sub-parameters (kitty) carry nothing we use
    }
  }
  return parameters;
}

// Absent and zero values both take the fallback: {1} and {1, 0} at index 1 with fallback 1 both
// give 1.
int parameterOr(const std::vector<int>& parameters, std::size_t index, int fallback) {
  return index < parameters.size() && parameters[index] != 0 ? parameters[index] : fallback;
}

// Reports count from 1; positions are made 0-based and clamped at 0. Example: SGR "0;10;5M" gives
// a left press at (9, 4); code 65 (64 | 1) is WheelDown; code 35 (32 | 3) is a move with no
// button.
std::optional<MouseEvent> mouseFromButtonCode(int code, int column, int row, bool release) {
  MouseEvent mouse;
  mouse.position = Point{std::max(column - 1, 0), std::max(row - 1, 0)};
  if (code & 4) mouse.modifiers |= ModShift;
  if (code & 8) mouse.modifiers |= ModAlt;
  if (code & 16) mouse.modifiers |= ModCtrl;
  const bool motion = (code & 32) != 0;
  // The low two bits pick the button, or the direction for wheel events.
  const int low = code & 3;
  if (code & 64) {
    if (low > 1) return std::nullopt;  // horizontal wheel: nothing here scrolls sideways
    mouse.button = low == 0 ? MouseButton::WheelUp : MouseButton::WheelDown;
    mouse.action = MouseAction::Press;
    return mouse;
  }
  if (code & 128) return std::nullopt;  // extra buttons 8-11
  constexpr std::array<MouseButton, 4> kButtons{MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                                MouseButton::None};
  mouse.button = kButtons[static_cast<std::size_t>(low)];
  if (motion) {
    mouse.action = MouseAction::Move;
  } else if (release || mouse.button == MouseButton::None) {
    mouse.action = MouseAction::Release;  // X10 reports a release as button 3 without naming it
  } else {
    mouse.action = MouseAction::Press;
  }
  return mouse;
}

}  // namespace

// A negative timeout clamps to zero, which makes a held Escape due on the first expire() after it.
KeyDecoder::KeyDecoder(std::chrono::milliseconds escapeTimeout)
    : escapeTimeout_(std::clamp(escapeTimeout, std::chrono::milliseconds(0), kMaximumEscapeTimeout)) {}

// In a paste the deadline stands even when pending_ is empty, because paste bytes move into paste_
// as they arrive.
std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
  if (inPaste_) return lastByte_ + kPasteQuietTime;
  if (pending_.empty()) return std::nullopt;
  return lastByte_ + escapeTimeout_;
}

std::vector<Event> KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
  std::vector<Event> events;
  pending_.append(bytes.data(), bytes.size());
  // An empty feed leaves lastByte_ alone, so it cannot push back a pending deadline.
  if (!bytes.empty()) lastByte_ = now;
  decode(events, false);
  return events;
}

std::vector<Event> KeyDecoder::expire(Clock::time_point now) {
  std::vector<Event> events;
  const auto due = deadline();
  // Before the deadline nothing is given up, so a sequence still arriving stays whole.
  if (!due || now < *due) return events;
  if (inPaste_) {
    // The end mark never came: what arrived is the paste, and what comes next is typing again.
    appendToPaste(pending_);
    pending_.clear();
    finishPaste(events);
    return events;
  }
  // force lets decode settle held fragments: a lone Escape, a cut-off sequence, a partial UTF-8
  // character.
  decode(events, true);
  return events;
}

void KeyDecoder::appendToPaste(std::string_view bytes) {
  // Only this function grows paste_, and it stops at kMaximumPaste, so room cannot underflow;
  // bytes past room are dropped, and pasteCut_ records that.
  const std::size_t room = kMaximumPaste - paste_.size();
  if (bytes.size() > room) pasteCut_ = true;
  paste_.append(bytes.substr(0, std::min(room, bytes.size())));
}

void KeyDecoder::finishPaste(std::vector<Event>& events) {
  events.push_back(PasteEvent{std::move(paste_), !pasteCut_});
  // A moved-from string is left in an unspecified state, so it is cleared for the next paste.
  paste_.clear();
  pasteCut_ = false;
  inPaste_ = false;
}

void KeyDecoder::collectPaste(std::vector<Event>& events) {
  const std::size_t end = pending_.find(kPasteEnd);
  if (end != std::string::npos) {
    appendToPaste(std::string_view(pending_).substr(0, end));
    finishPaste(events);
    // The end mark itself is consumed; bytes after it are decoded as keys by the loop in decode().
    pending_.erase(0, end + kPasteEnd.size());
    return;
  }
  // Keep back a tail that could be the start of the end mark, split across reads.
  const std::size_t keep = std::min(pending_.size(), kPasteEnd.size() - 1);
  // Example: pending_ "abc\x1b[2" is 6 bytes and keep is min(6, 5) = 5, so only "a" is added and
  // "bc\x1b[2" waits for the next read.
  appendToPaste(std::string_view(pending_).substr(0, pending_.size() - keep));
  pending_.erase(0, pending_.size() - keep);
}

void KeyDecoder::decode(std::vector<Event>& events, bool force) {
  std::size_t at = 0;
  while (true) {
    // collectPaste works from the start of pending_, so bytes decoded before the start mark are
    // erased first.
    if (inPaste_) {
      pending_.erase(0, at);
      at = 0;
      collectPaste(events);
      if (inPaste_) return;  // the rest of the paste is still to come
      continue;
    }
    if (at >= pending_.size()) break;
    std::size_t used = 0;
    std::optional<Event> event;
    const Step step = decodeOne(std::string_view(pending_).substr(at), force, used, event);
    // The incomplete tail from at onward stays in pending_ for the next feed or expire.
    if (step == Step::Incomplete) break;
    at += used;
    // The start mark yields no event; the next round switches to collecting the paste.
    if (step == Step::PasteStart) inPaste_ = true;
    if (event) events.push_back(std::move(*event));
  }
  pending_.erase(0, at);
}

KeyDecoder::Step KeyDecoder::decodeOne(std::string_view in, bool force, std::size_t& used,
                                       std::optional<Event>& event) const {
  // in is never empty: decode calls only while bytes remain, and decodeEscape recurses only when
  // at least two bytes are present.
  const auto lead = static_cast<unsigned char>(in[0]);
  if (lead == static_cast<unsigned char>(kEsc)) return decodeEscape(in, force, used, event);
  if (lead < 0x20 || lead == 0x7F) {
    used = 1;
    event = controlKey(lead);
    return Step::Complete;
  }
  // UTF-8: wait for the rest of a character split across reads.
  std::size_t length = 1;
  // Other lead bytes (stray continuations, 0xC0, 0xC1, 0xF5 and up) keep length 1 and go straight
  // to decodeUtf8.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // Waits only while every byte after the lead is a continuation byte; any other byte means
  // waiting cannot complete the character. A lone lead byte gives an empty range, so it waits.
  if (!force && in.size() < length) {
    const bool continuationsSoFar = std::all_of(in.begin() + 1, in.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    });
    if (continuationsSoFar) return Step::Incomplete;
  }
  std::size_t pos = 0;
  const char32_t rune = decodeUtf8(in, pos);
  used = pos;
  if (rune >= 0x80 && rune < 0xA0) return Step::Skipped;  // C1 controls are not keys
  event = KeyEvent::character(rune);
  return Step::Complete;
}

KeyDecoder::Step KeyDecoder::decodeEscape(std::string_view in, bool force, std::size_t& used,
                                          std::optional<Event>& event) const {
  const auto loneEscape = [&] {
    used = 1;
    event = KeyEvent::of(Key::Escape);
    return Step::Complete;
  };
  // A single Escape may begin a sequence, so it is held until forced.
  if (in.size() == 1) return force ? loneEscape() : Step::Incomplete;

  Step step = Step::Skipped;
  if (in[1] == '[') {
    step = decodeCsi(in, used, event);
  } else if (in[1] == 'O') {
    step = decodeSs3(in, used, event);
    // ESC O with nothing after it may still become an SS3 sequence, so it is taken as a character
    // only once forced.
    if (step == Step::Incomplete && force) {
      used = 2;
      event = KeyEvent::character(U'O', ModAlt);  // Alt+Shift+O, typed alone
      return Step::Complete;
    }
  } else if (in[1] == kEsc) {
    // Escape before a sequence is Alt with that key (rxvt); two Escapes alone are two presses.
    if (in.size() == 2) return force ? loneEscape() : Step::Incomplete;
    // ESC ESC followed by more: the rest is decoded unforced as its own Escape sequence, and Alt
    // is added; ESC ESC [ A gives Alt+Up using 4 bytes.
    std::size_t innerUsed = 0;
    std::optional<Event> inner;
    step = decodeEscape(in.substr(1), false, innerUsed, inner);
    // When forced, only the first Escape is reported; the second is decoded again in the next
    // round of decode.
    if (step == Step::Incomplete) return force ? loneEscape() : Step::Incomplete;
    // A mouse report, a paste start or a dropped sequence after the extra Escape is not a key: the
    // first Escape stands alone and the rest is decoded afresh, so ESC ESC [200~ still starts a
    // paste.
    if (step != Step::Complete || !inner || !std::holds_alternative<KeyEvent>(*inner)) return loneEscape();
    auto key = std::get<KeyEvent>(*inner);
    key.modifiers |= ModAlt;
    used = innerUsed + 1;
    event = key;
    return Step::Complete;
  } else {
    // Alt+key: the key's own decoding, with Alt added.
    std::size_t innerUsed = 0;
    std::optional<Event> inner;
    // in[1] is not Escape here, so decodeOne yields only a control key or a character and the
    // std::get below holds: ESC x gives Alt+x, ESC 0x03 gives Ctrl+Alt+c. A skipped C1 character
    // drops the Escape with it.
    step = decodeOne(in.substr(1), force, innerUsed, inner);
    if (step == Step::Incomplete) return Step::Incomplete;
    used = innerUsed + 1;
    if (inner) {
      auto key = std::get<KeyEvent>(*inner);
      key.modifiers |= ModAlt;
      event = key;
    }
    return step;
  }
  // A CSI or SS3 sequence still unfinished when forced becomes a lone Escape, and its remaining
  // bytes are decoded afresh.
  if (step == Step::Incomplete && force) return loneEscape();
  return step;
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view in, std::size_t& used, std::optional<Event>& event) const {
  // ESC [ alone may still be followed by more, so it waits.
  if (in.size() < 3) return Step::Incomplete;

  if (in[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (in.size() < 4) return Step::Incomplete;
    used = 4;
    if (in[3] >= 'A' && in[3] <= 'E') {
      // F1 to F5 are consecutive in Key, so 'C' gives F1 + 2 = F3.
      event = KeyEvent::of(static_cast<Key>(static_cast<int>(Key::F1) + (in[3] - 'A')));
      return Step::Complete;
    }
    // Any other fourth byte is consumed and dropped with the prefix.
    return Step::Skipped;
  }

  if (in[2] == 'M') {  // X10 mouse: ESC [ M then three bytes, each value + 32
    if (in.size() < 6) return Step::Incomplete;
    used = 6;
    // Each byte carries value + 32: a button byte of 32 (space) is code 0, Left; a column byte of
    // 33 is column 1, cell 0. X10 has no release flag, so a release arrives as code 3.
    const auto value = [&](std::size_t i) { return static_cast<unsigned char>(in[i]) - 32; };
    if (auto mouse = mouseFromButtonCode(value(3), value(4), value(5), false)) {
      event = *mouse;
      return Step::Complete;
    }
    return Step::Skipped;
  }

  // The general form: parameter bytes, intermediate bytes, one final byte. A sequence that has
  // not ended within kMaximumSequence bytes is dropped there, however the bytes were split.
  const std::size_t limit = std::min(in.size(), kMaximumSequence);
  // within never reads at or past limit, which caps the scan at kMaximumSequence bytes even when
  // more input is present.
  const auto within = [&](std::size_t at, unsigned char low, unsigned char high) {
    return at < limit && static_cast<unsigned char>(in[at]) >= low && static_cast<unsigned char>(in[at]) <= high;
  };
  std::size_t i = 2;
  while (within(i, 0x30, 0x3F)) ++i;
  // rxvt ends Shift+key with '$', formally an intermediate byte; after plain digits it is final.
  const bool rxvtShift = i < limit && in[i] == '$' && in[2] >= '0' && in[2] <= '9';
  while (!rxvtShift && within(i, 0x20, 0x2F)) ++i;
  // Out of bytes: at the cap the fragment is dropped as garbage; below it, the sequence may still
  // be arriving.
  if (i >= limit) {
    if (i >= kMaximumSequence) {
      used = i;
      return Step::Skipped;
    }
    return Step::Incomplete;
  }
  const auto finalByte = static_cast<unsigned char>(in[i]);
  // Example: ESC [ 1 ESC stops at the second Escape, which is not a final byte; three bytes are
  // dropped, and that Escape starts a new sequence.
  if ((finalByte < 0x40 || finalByte > 0x7E) && !rxvtShift) {
    used = i;  // broken off by something else; drop the fragment, decode that byte anew
    return Step::Skipped;
  }
  used = i + 1;
  const char final = static_cast<char>(finalByte);
  const std::string_view body = in.substr(2, i - 2);

  if (!body.empty() && body[0] == '<') {  // SGR mouse: ESC [ < button ; column ; row M/m
    if (final != 'M' && final != 'm') return Step::Skipped;
    // The '<' is skipped; p holds the button code, column and row, and a final 'm' marks a
    // release.
    const std::vector<int> p = parseParameters(body.substr(1));
    if (p.size() < 3) return Step::Skipped;
    if (auto mouse = mouseFromButtonCode(p[0], p[1], p[2], final == 'm')) {
      event = *mouse;
      return Step::Complete;
    }
    return Step::Skipped;
  }
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=')) return Step::Skipped;  // replies

  const std::vector<int> p = parseParameters(body);
  // xterm puts the modifier in the second parameter: ESC [ 1 ; 5 A gives parameter 5, Ctrl+Up.
  // Without one, the fallback 1 means no modifier.
  const std::uint8_t modifiers = modifiersFromParameter(parameterOr(p, 1, 1));
  // Backtab is reported without the parsed modifiers.
  if (final == 'Z') {
    event = KeyEvent::of(Key::Backtab);
    return Step::Complete;
  }
  if (auto key = letterKey(final)) {
    event = keyWith(*key, modifiers);
    return Step::Complete;
  }
  if (auto key = lowerArrow(final)) {  // rxvt Shift+arrow
    event = keyWith(*key, ModShift);
    return Step::Complete;
  }
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    // 200 is the paste start mark; a stray 201 end mark has no tildeKey and is dropped.
    if (p[0] == 200) return Step::PasteStart;
    auto key = tildeKey(p[0]);
    if (!key) return Step::Skipped;
    // Example: ESC [ 3 ; 2 ~ gives Shift+Delete, and ESC [ 5 ^ gives Ctrl+Page Up.
    std::uint8_t extra = modifiers;
    if (final == '$') extra |= ModShift;  // rxvt marks modifiers by the final byte
    if (final == '^') extra |= ModCtrl;
    if (final == '@') extra |= ModCtrl | ModShift;
    event = keyWith(*key, extra);
    return Step::Complete;
  }
  if (final == 'u') {  // "CSI code ; modifiers u" (fixterms, kitty)
    const int code = p[0];
    switch (code) {
      case 13: event = keyWith(Key::Enter, modifiers); return Step::Complete;
      // Tab with Shift becomes Backtab, the same event as CSI Z.
      case 9: event = (modifiers & ModShift) ? KeyEvent::of(Key::Backtab) : keyWith(Key::Tab, modifiers); return Step::Complete;
      case 27: event = keyWith(Key::Escape, modifiers); return Step::Complete;
      case 127: case 8: event = keyWith(Key::Backspace, modifiers); return Step::Complete;
      default: break;
    }
    // Control codes not named above, values beyond Unicode and surrogates are not characters, so
    // they are dropped.
    if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Step::Skipped;
    char32_t rune = static_cast<char32_t>(code);
    // Folds Ctrl with an upper-case letter to the lower-case form that KeyEvent uses for Ctrl
    // keys: "67;5u" gives 'c' with Ctrl.
    if ((modifiers & ModCtrl) && rune >= U'A' && rune <= U'Z') rune += 0x20;
    event = KeyEvent::character(rune, modifiers);
    return Step::Complete;
  }
  return Step::Skipped;
}

KeyDecoder::Step KeyDecoder::decodeSs3(std::string_view in, std::size_t& used, std::optional<Event>& event) const {
  // ESC O [modifier digits] final
  std::size_t i = 2;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i < 6) ++i;
  // At most four modifier digits are scanned (i stops at 6); running out of input before the final
  // byte waits.
  if (i >= in.size()) return Step::Incomplete;
  used = i + 1;
  const char final = in[i];
  // SS3 carries the modifier as its only parameter, so index 0 is read: ESC O 5 P gives Ctrl+F1.
  const std::uint8_t modifiers = modifiersFromParameter(parameterOr(parseParameters(in.substr(2, i - 2)), 0, 1));
  if (auto key = letterKey(final)) {
    event = keyWith(*key, modifiers);
    return Step::Complete;
  }
  if (auto key = lowerArrow(final)) {  // rxvt Ctrl+arrow
    event = keyWith(*key, ModCtrl);
    return Step::Complete;
  }
  if (final == 'M') {  // keypad Enter
    event = KeyEvent::of(Key::Enter);
    return Step::Complete;
  }
  // Keypad characters in application mode: * + , - . / 0-9 and =.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  // 'j'..'y' are sixteen letters matching kKeypad's sixteen characters in order: 'j' is '*', 'p'
  // is '0', 'y' is '9'.
  if (final >= 'j' && final <= 'y') {
    event = KeyEvent::character(static_cast<char32_t>(kKeypad[static_cast<std::size_t>(final - 'j')]));
    return Step::Complete;
  }
  if (final == 'X') {
    event = KeyEvent::character(U'=');
    return Step::Complete;
  }
  // Unknown finals are dropped, and used already covers the whole sequence.
  return Step::Skipped;
}

}  // namespace tui
