#pragma once

#include <windows.h>

#include <deque>

#include "tui/core/console_input.h"
#include "tui/core/screen.h"
#include "tui/core/vt_writer.h"

namespace tui {

// The Windows console (conhost, Windows Terminal, Wine's console). Output goes through
// virtual-terminal sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING) written by the core's VtWriter
// as UTF-16; input is read as console input records and decoded by ConsoleInputDecoder. open()
// refuses with an error value when standard input or output is not a console, or when the console
// cannot process VT sequences (before Windows 10).
//
// While open: the alternate screen (the user's buffer comes back untouched), UTF-8 code pages, the
// cursor hidden unless a field shows it, input without line editing, echo or Quick Edit (so clicks
// reach the program), mouse input when asked for. What not every console does with sequences (the
// private modes inside frames, erasing) is done through the console API. Console modes, code pages
// and the main screen come back on every road out through ConsoleRestore. Ctrl+C and
// Ctrl+Break arrive as the key Ctrl+C, however the console delivers them. Text for standard error
// is held until the console is restored (printAfterRestore).
//
// A console sends no event when its window shrinks below its buffer, so while waiting the size is
// also looked at twice a second.
//
// One screen at a time per process (the control handler and the restore list are process-wide).
class WindowsConsoleScreen final : public Screen {
 public:
  WindowsConsoleScreen();
  ~WindowsConsoleScreen() override;

  platform::Error open() override;
  void close() override;

  Size size() const override { return size_; }
  void writeCells(int x, int y, std::span<const Cell> cells) override { writer_.writeCells(x, y, cells); }
  void setCursor(std::optional<Point> position) override { writer_.setCursor(position); }
  void flush() override;
  void clearAll() override;
  void setMouseReporting(bool on) override;
  // Ignored: the console keeps no clipboard of its own, and the system clipboard, which the
  // program writes directly, is the one Windows users paste from.
  void writeClipboard(std::string_view) override {}

  WaitResult waitEvent(std::optional<SteadyClock::time_point> deadline) override;
  void discardInput() override;

 private:
  bool writeOut(std::string_view utf8);
  void showCursor(bool visible);
  DWORD inputMode() const;
  bool readSize();
  platform::Error readInput();
  platform::Error failure(const char* operation) const;

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE interrupt_ = nullptr;  // signalled by the control handler on Ctrl+C or Ctrl+Break
  bool open_ = false;
  bool mouseWanted_ = false;
  Size size_{80, 25};
  Point origin_;  // the visible window's corner in the console buffer
  VtWriter writer_;
  ConsoleInputDecoder decoder_;
  std::deque<Event> ready_;
  platform::Error outputFailure_;
};

}  // namespace tui
