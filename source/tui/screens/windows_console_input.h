#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <vector>

#include "tui/core/console_input.h"
#include "tui/core/event.h"
#include "tui/core/geometry.h"

namespace tui {

// Reads the Windows console's input records into events, through the portable ConsoleInputDecoder.
//
// The screen switches the console's processed input off, so Ctrl+C arrives as a key and the
// console raises no control event for it. Read here, the key is also handed to the process's
// control handling as the CTRL_C_EVENT it stands for (platform::windows::onConsoleControl): a copy
// running under platform::StopSignals stops at once, as on the event, even while the interface
// reads keys only to drop them. Outside such a copy that does nothing and the key is just a key.
class ConsoleRecordReader {
 public:
  // Appends the events the records yield; mouse positions are taken relative to `origin`, the
  // visible window's corner in the buffer. Returns the size carried by the last buffer-size record
  // among them, if any (the window's size is what counts, and the caller reads it).
  std::optional<COORD> read(std::span<const INPUT_RECORD> records, Point origin, std::vector<Event>& events);

  // Forgets the state that spans records (a surrogate's first half, mouse buttons held).
  void reset() { decoder_ = ConsoleInputDecoder(); }

 private:
  ConsoleInputDecoder decoder_;
};

}  // namespace tui
