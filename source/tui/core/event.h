#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tui/core/geometry.h"

namespace tui {

enum class Key : std::uint8_t {
  Rune,  // a printable character (with Ctrl or Alt possibly held): see KeyEvent::rune
  Enter, Tab, Backtab, Escape, Backspace, Delete, Insert,
  Up, Down, Left, Right, Home, End, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

enum Modifier : std::uint8_t {
  ModNone = 0,
  ModShift = 1 << 0,
  ModAlt = 1 << 1,
  ModCtrl = 1 << 2,
};

// Ctrl+letter arrives as Key::Rune with the lower-case letter and ModCtrl (Ctrl+C: rune 'c').
// Enter, Tab and Backspace are their own keys even where the terminal sends them as control codes.
struct KeyEvent {
  Key key = Key::Rune;
  char32_t rune = 0;
  std::uint8_t modifiers = ModNone;

  // A key event made from a key code alone: no character, no modifier keys.
  static KeyEvent of(Key key) { return KeyEvent{key, 0, ModNone}; }
  static KeyEvent character(char32_t rune, std::uint8_t modifiers = ModNone) { return KeyEvent{Key::Rune, rune, modifiers}; }
  static KeyEvent ctrl(char letter) { return KeyEvent{Key::Rune, static_cast<char32_t>(letter), ModCtrl}; }

  bool isCtrl(char letter) const { return key == Key::Rune && rune == static_cast<char32_t>(letter) && (modifiers & ModCtrl); }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class MouseButton : std::uint8_t { None, Left, Middle, Right, WheelUp, WheelDown };
enum class MouseAction : std::uint8_t { Press, Release, Move };

struct MouseEvent {
  Point position;  // cells, 0-based
  MouseButton button = MouseButton::None;
  MouseAction action = MouseAction::Press;
  std::uint8_t modifiers = ModNone;

  bool isLeftClick() const { return button == MouseButton::Left && action == MouseAction::Press; }
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// A bracketed paste: text, never keys. `complete` is false when the paste was longer than the
// decoder holds: `text` is then only its start, and a widget that takes text refuses it.
struct PasteEvent {
  std::string text;
  bool complete = true;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

struct ResizeEvent {
  Size size;
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent, PasteEvent, ResizeEvent>;

}  // namespace tui
