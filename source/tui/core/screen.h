#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "tui/core/cell_buffer.h"
#include "tui/core/event.h"
#include "tui/core/geometry.h"
#include "base/error.h"

namespace tui {

using SteadyClock = std::chrono::steady_clock;

// How a wait for input ended. GCC 12 takes the scoped enumerator `Event` for a shadow of the type
// tui::Event, which it is not (it is only reachable as WaitKind::Event); the warning is silenced
// for this one line.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
enum class WaitKind { Event, Timeout, Failure };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// What a wait for input ended with.
struct WaitResult {
  using Kind = WaitKind;
  Kind kind = Kind::Timeout;
  Event event;
  base::Error error;  // for Failure: the terminal's error
};

// The surface the application draws on: a real terminal, the Windows console, or the in-memory
// simulation used by tests. The renderer diffs frames and hands the backend only changed cells.
class Screen {
 public:
  virtual ~Screen() = default;

  // Takes the terminal (raw mode, alternate screen, ...). Fails when there is no usable terminal.
  virtual base::Error open() = 0;
  // Gives the terminal back exactly as it was found. Safe to call twice.
  virtual void close() = 0;

  virtual Size size() const = 0;
  // Writes a run of cells on one row, starting at (x, y).
  virtual void writeCells(int x, int y, std::span<const Cell> cells) = 0;
  virtual void setCursor(std::optional<Point> position) = 0;
  // Sends what was written since the last flush in one write.
  virtual void flush() = 0;
  // Clears the terminal before a full repaint (after a resize).
  virtual void clearAll() = 0;

  virtual void setMouseReporting(bool on) = 0;

  // True when the user asked for no colour (NO_COLOR): the renderer then sends every cell as
  // withoutColour makes it, so the terminal shows its own colours and a highlight reversed.
  virtual bool monochrome() const { return false; }

  // Puts `text` on the terminal's own clipboard, for terminals that keep one (the clipboard
  // sequence, OSC 52), as part of the screen's output. A screen without one ignores it. True when
  // the text went out to the terminal; whether the terminal kept it cannot be known (the sequence
  // has no answer, and many terminals ignore it).
  virtual bool writeClipboard(std::string_view text) {
    (void)text;
    return false;
  }

  // Blocks until an event arrives, the deadline passes, or the terminal fails. No deadline: wait
  // for as long as it takes (idle costs no CPU).
  virtual WaitResult waitEvent(std::optional<SteadyClock::time_point> deadline) = 0;

  // Drops the input that is already waiting: keys, mouse and paste the terminal has queued, bytes
  // the decoder holds, and events read but not yet handed out. Size-change notices are kept. Used
  // after long work, so keys typed meanwhile are not acted on later.
  virtual void discardInput() = 0;
};

// For the screens' discardInput: removes every input event from `queue`, keeping size changes.
inline void discardInputEvents(std::deque<Event>& queue) {
  std::erase_if(queue, [](const Event& event) { return !std::holds_alternative<ResizeEvent>(event); });
}

}  // namespace tui
