/*
 * Turns batches of Windows console input records into events: key and mouse records are converted
 * to the decoder's portable records and fed to it, with its state carried across calls, while
 * buffer-size records are only noted and returned. Each Ctrl+C the decoder yields is also passed
 * to the process's control handling.
 */
#include "tui/screens/windows_console_input.h"

#include "platform/stop_signals_windows.h"

namespace tui {
namespace {

ConsoleInputRecord fromRecord(const INPUT_RECORD& record, Point origin) {
  switch (record.EventType) {
    case KEY_EVENT: {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      return ConsoleKeyRecord{key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode,
                              static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState};
    }
    case MOUSE_EVENT: {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      // Buffer coordinates become window coordinates, e.g. origin (0,100) and a click at (5,112)
      // give (5,12).
      return ConsoleMouseRecord{Point{mouse.dwMousePosition.X - origin.x, mouse.dwMousePosition.Y - origin.y},
                                mouse.dwButtonState, mouse.dwControlKeyState, mouse.dwEventFlags};
    }
    default:
      return ConsoleOtherRecord{};
  }
}

}  // namespace

std::optional<COORD> ConsoleRecordReader::read(std::span<const INPUT_RECORD> records, Point origin,
                                               std::vector<Event>& events) {
  std::optional<COORD> buffer;
  for (const INPUT_RECORD& record : records) {
    // Size records never reach the decoder; a later one overwrites an earlier one in the same
    // batch.
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      buffer = record.Event.WindowBufferSizeEvent.dwSize;
      continue;
    }
    const std::size_t before = events.size();
    decoder_.feed(fromRecord(record, origin), events);
    for (std::size_t i = before; i < events.size(); ++i) {
      const auto* key = std::get_if<KeyEvent>(&events[i]);
      if (key != nullptr && key->isCtrl('c')) {
        platform::windows::onConsoleControl(CTRL_C_EVENT);
        // One control call per record is enough, even if that record yields several Ctrl+C events.
        break;
      }
    }
  }
  return buffer;
}

}  // namespace tui
