#include "tui/core/console_input.h"

#include <optional>

namespace tui {

namespace {

// Virtual key codes the decoder needs (the console API's VK_ values).
enum VirtualKey : std::uint16_t {
  VkBack = 0x08, VkTab = 0x09, VkReturn = 0x0D, VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12,
  VkPause = 0x13, VkCapital = 0x14, VkEscape = 0x1B, VkSpace = 0x20, VkPrior = 0x21, VkNext = 0x22,
  VkEnd = 0x23, VkHome = 0x24, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28,
  VkInsert = 0x2D, VkDelete = 0x2E, VkLeftWin = 0x5B, VkRightWin = 0x5C, VkApps = 0x5D,
  VkF1 = 0x70, VkF12 = 0x7B, VkNumLock = 0x90, VkScroll = 0x91, VkLeftShift = 0xA0, VkRightMenu = 0xA5,
};

std::optional<Key> specialKey(std::uint16_t vk) {
  switch (vk) {
    case VkBack: return Key::Backspace;
    case VkTab: return Key::Tab;
    case VkReturn: return Key::Enter;
    case VkEscape: return Key::Escape;
    case VkPrior: return Key::PageUp;
    case VkNext: return Key::PageDown;
    case VkEnd: return Key::End;
    case VkHome: return Key::Home;
    case VkLeft: return Key::Left;
    case VkUp: return Key::Up;
    case VkRight: return Key::Right;
    case VkDown: return Key::Down;
    case VkInsert: return Key::Insert;
    case VkDelete: return Key::Delete;
    default: break;
  }
  if (vk >= VkF1 && vk <= VkF12) return static_cast<Key>(static_cast<int>(Key::F1) + (vk - VkF1));
  return std::nullopt;
}

// Keys that only change the state of others; pressed alone they type nothing.
bool isModifierOnly(std::uint16_t vk) {
  return vk == VkShift || vk == VkControl || vk == VkMenu || vk == VkPause || vk == VkCapital ||
         vk == VkLeftWin || vk == VkRightWin || vk == VkApps || vk == VkNumLock || vk == VkScroll ||
         (vk >= VkLeftShift && vk <= VkRightMenu);
}

std::uint8_t modifiersOf(std::uint32_t state) {
  std::uint8_t modifiers = ModNone;
  if (state & console::ShiftPressed) modifiers |= ModShift;
  if (state & (console::LeftAltPressed | console::RightAltPressed)) modifiers |= ModAlt;
  if (state & (console::LeftCtrlPressed | console::RightCtrlPressed)) modifiers |= ModCtrl;
  return modifiers;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr char32_t replacementCharacter = 0xFFFD;

// A key that yields a character (`rune`, already joined from a surrogate pair) or only a virtual
// key code (`rune` zero: Ctrl or Alt held over a key the layout gives no character for).
std::optional<KeyEvent> characterKey(std::uint16_t vk, char32_t rune, std::uint8_t modifiers) {
  const bool ctrl = modifiers & ModCtrl;
  const bool alt = modifiers & ModAlt;
  if (rune != 0 && rune < 0x20) {
    // A control code typed as Ctrl+key: name the key, not the code (Ctrl+C is 'c' with Ctrl).
    if (vk >= 'A' && vk <= 'Z') return KeyEvent::character(static_cast<char32_t>(vk - 'A' + 'a'), modifiers & ~ModShift);
    if (rune >= 1 && rune <= 26) return KeyEvent::character(rune - 1 + 'a', ModCtrl | (modifiers & ModAlt));
    return KeyEvent::character(rune + 0x40, ModCtrl | (modifiers & ModAlt));
  }
  if (rune != 0) {
    // Ctrl and Alt together with a character is AltGr on most layouts ('@' on a German one).
    if (ctrl && alt) return KeyEvent::character(rune);
    return KeyEvent::character(rune, modifiers & ~ModShift);
  }
  if (!ctrl && !alt) return std::nullopt;
  if (vk >= 'A' && vk <= 'Z') return KeyEvent::character(static_cast<char32_t>(vk - 'A' + 'a'), modifiers & ~ModShift);
  if ((vk >= '0' && vk <= '9') || vk == VkSpace) return KeyEvent::character(vk, modifiers & ~ModShift);
  return std::nullopt;
}

}  // namespace

void ConsoleInputDecoder::feed(const ConsoleInputRecord& record, std::vector<Event>& events) {
  if (const auto* key = std::get_if<ConsoleKeyRecord>(&record)) {
    feedKey(*key, events);
  } else if (const auto* mouse = std::get_if<ConsoleMouseRecord>(&record)) {
    feedMouse(*mouse, events);
  } else if (const auto* resize = std::get_if<ConsoleResizeRecord>(&record)) {
    events.emplace_back(ResizeEvent{resize->size});
  }
}

void ConsoleInputDecoder::feedKey(const ConsoleKeyRecord& record, std::vector<Event>& events) {
  const std::uint8_t modifiers = modifiersOf(record.controlKeyState);
  // A character composed with Alt and the number pad arrives when Alt is let go.
  const bool altComposed = !record.keyDown && record.virtualKeyCode == VkMenu && record.unicodeChar != 0;
  if (!record.keyDown && !altComposed) return;

  std::optional<KeyEvent> event;
  if (altComposed) {
    pendingHighSurrogate_ = 0;
    event = KeyEvent::character(record.unicodeChar);
  } else if (auto special = specialKey(record.virtualKeyCode)) {
    pendingHighSurrogate_ = 0;
    if (*special == Key::Tab && (modifiers & ModShift)) {
      event = KeyEvent{Key::Backtab, 0, static_cast<std::uint8_t>(modifiers & ~ModShift)};
    } else {
      event = KeyEvent{*special, 0, modifiers};
    }
  } else if (isHighSurrogate(record.unicodeChar)) {
    pendingHighSurrogate_ = record.unicodeChar;  // the second half follows in the next record
    return;
  } else if (isLowSurrogate(record.unicodeChar)) {
    const char32_t rune = pendingHighSurrogate_ != 0
                              ? 0x10000 + ((static_cast<char32_t>(pendingHighSurrogate_) - 0xD800) << 10) +
                                    (static_cast<char32_t>(record.unicodeChar) - 0xDC00)
                              : replacementCharacter;
    pendingHighSurrogate_ = 0;
    event = characterKey(record.virtualKeyCode, rune, modifiers);
  } else if (isModifierOnly(record.virtualKeyCode) && record.unicodeChar == 0) {
    return;
  } else {
    // A high half not followed by its low half stands for a character that was lost.
    if (pendingHighSurrogate_ != 0) events.emplace_back(KeyEvent::character(replacementCharacter));
    pendingHighSurrogate_ = 0;
    event = characterKey(record.virtualKeyCode, record.unicodeChar, modifiers);
  }
  if (!event) return;
  const int count = record.repeatCount == 0 ? 1 : record.repeatCount;
  for (int i = 0; i < count; ++i) events.emplace_back(*event);
}

void ConsoleInputDecoder::feedMouse(const ConsoleMouseRecord& record, std::vector<Event>& events) {
  const std::uint8_t modifiers = modifiersOf(record.controlKeyState);
  if (record.eventFlags & console::MouseHWheeled) return;
  if (record.eventFlags & console::MouseWheeled) {
    const auto delta = static_cast<std::int16_t>(record.buttonState >> 16);
    if (delta == 0) return;
    events.emplace_back(MouseEvent{record.position, delta > 0 ? MouseButton::WheelUp : MouseButton::WheelDown,
                                   MouseAction::Press, modifiers});
    return;
  }

  constexpr std::uint32_t buttonMask = console::LeftButton | console::RightButton | console::MiddleButton;
  const std::uint32_t buttons = record.buttonState & buttonMask;
  std::uint32_t pressed = buttons & ~buttonsHeld_;
  const std::uint32_t released = buttonsHeld_ & ~buttons;
  // A double click is a press even if the release before it went missing.
  if ((record.eventFlags & console::DoubleClick) && pressed == 0) pressed = buttons;
  buttonsHeld_ = buttons;

  struct Mapping {
    std::uint32_t bit;
    MouseButton button;
  };
  constexpr Mapping mappings[] = {
      {console::LeftButton, MouseButton::Left},
      {console::MiddleButton, MouseButton::Middle},
      {console::RightButton, MouseButton::Right},
  };
  // Releases first, then presses, each in button order.
  const auto report = [&](std::uint32_t bits, MouseAction action) {
    for (const Mapping& mapping : mappings) {
      if (bits & mapping.bit) events.emplace_back(MouseEvent{record.position, mapping.button, action, modifiers});
    }
  };
  report(released, MouseAction::Release);
  report(pressed, MouseAction::Press);
  if (released != 0 || pressed != 0 || !(record.eventFlags & console::MouseMoved)) return;
  MouseButton dragged = MouseButton::None;
  for (const Mapping& mapping : mappings) {
    if (buttons & mapping.bit) {
      dragged = mapping.button;
      break;
    }
  }
  events.emplace_back(MouseEvent{record.position, dragged, MouseAction::Move, modifiers});
}

}  // namespace tui
