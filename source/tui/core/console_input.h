#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "tui/core/event.h"
#include "tui/core/geometry.h"

namespace tui {

// The Windows console's input records, copied field by field into plain structs so the decoding is
// portable and tested anywhere. Field meanings and the constants below are those of the console
// API (KEY_EVENT_RECORD, MOUSE_EVENT_RECORD, WINDOW_BUFFER_SIZE_RECORD).
namespace console {

// Control key state.
inline constexpr std::uint32_t RightAltPressed = 0x0001;
inline constexpr std::uint32_t LeftAltPressed = 0x0002;
inline constexpr std::uint32_t RightCtrlPressed = 0x0004;
inline constexpr std::uint32_t LeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t ShiftPressed = 0x0010;
inline constexpr std::uint32_t EnhancedKey = 0x0100;

// Mouse button state; the high word holds the signed wheel delta.
inline constexpr std::uint32_t LeftButton = 0x0001;
inline constexpr std::uint32_t RightButton = 0x0002;
inline constexpr std::uint32_t MiddleButton = 0x0004;

// Mouse event flags (zero: a button was pressed or released).
inline constexpr std::uint32_t MouseMoved = 0x0001;
inline constexpr std::uint32_t DoubleClick = 0x0002;
inline constexpr std::uint32_t MouseWheeled = 0x0004;
inline constexpr std::uint32_t MouseHWheeled = 0x0008;

}  // namespace console

struct ConsoleKeyRecord {
  bool keyDown = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKeyCode = 0;
  char16_t unicodeChar = 0;  // one UTF-16 unit; a character beyond the BMP comes as two records
  std::uint32_t controlKeyState = 0;
};

struct ConsoleMouseRecord {
  Point position;  // cells, relative to the visible window
  std::uint32_t buttonState = 0;
  std::uint32_t controlKeyState = 0;
  std::uint32_t eventFlags = 0;
};

struct ConsoleResizeRecord {
  Size size;  // of the visible window
};

// Focus and menu records carry nothing the interface uses.
struct ConsoleOtherRecord {};

using ConsoleInputRecord = std::variant<ConsoleKeyRecord, ConsoleMouseRecord, ConsoleResizeRecord, ConsoleOtherRecord>;

// Turns records into events. Keeps the state that spans records: the first half of a surrogate
// pair and the mouse buttons held, so presses and releases are told apart.
class ConsoleInputDecoder {
 public:
  // Appends the events one record yields (none, one, or a key repeated `repeatCount` times).
  void feed(const ConsoleInputRecord& record, std::vector<Event>& events);

 private:
  void feedKey(const ConsoleKeyRecord& key, std::vector<Event>& events);
  void feedMouse(const ConsoleMouseRecord& mouse, std::vector<Event>& events);

  char16_t pendingHighSurrogate_ = 0;
  std::uint32_t buttonsHeld_ = 0;
};

}  // namespace tui
