#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <vector>

#include "tui/core/console_cells.h"
#include "tui/core/screen.h"
#include "tui/core/vt_writer.h"
#include "tui/screens/terminal_conventions.h"
#include "tui/screens/windows_console_input.h"

namespace tui {

// The Windows console (conhost, Windows Terminal, Wine's console). The screen opens the console
// itself (CONIN$, CONOUT$), so redirected standard handles do not keep the interface from a user
// at a console; open() refuses with an error value only when the process has no console at all.
//
// Output takes one of two paths, chosen at open() by trying the console in a screen buffer that is
// never shown:
//  - virtual-terminal sequences (Windows 10 and later): the core's VtWriter writes the frame,
//    sent as UTF-16, on the alternate screen, with the 256-colour palette;
//  - console cells (consoles without virtual-terminal processing: Windows 7 to 8.1, the legacy
//    console option, Wine's console, which accepts the mode but prints the sequences as text):
//    changed cells go through WriteConsoleOutputW in the 16 console colours, on a screen buffer
//    of the program's own, so the user's buffer comes back untouched.
// Input is read as console input records and decoded by ConsoleInputDecoder.
//
// While open: UTF-8 code pages, the cursor hidden unless a field shows it, input without line
// editing, echo or Quick Edit (so clicks reach the program), mouse input when asked for. What not
// every console does with sequences (the private modes inside frames, erasing) is done through the
// console API. Console modes, code pages, the cursor and the user's screen come back on every road
// out through ConsoleRestore, the end of a process a stop request ended among them
// (platform::StopSignals::endProcessIfStopped). Ctrl+C and Ctrl+Break arrive as the key Ctrl+C,
// however the console delivers them; Ctrl+C read as a key during a copy also stops it, as the
// control event would (ConsoleRecordReader). Text for standard error is held until the console is
// restored (printAfterRestore).
//
// A size change is seen at once when the console reports it (a buffer-size record). A console
// whose buffer is larger than its window sends nothing when the window alone changes, so the size
// is also looked at twice a second, unless a record has shown that the buffer follows the window
// (virtual-terminal consoles without scroll-back, such as Windows Terminal).
//
// One screen at a time per process (the control handler and the restore list are process-wide).
class WindowsConsoleScreen final : public Screen {
 public:
  WindowsConsoleScreen();
  ~WindowsConsoleScreen() override;

  base::Error open() override;
  void close() override;

  Size size() const override { return size_; }
  void writeCells(int x, int y, std::span<const Cell> cells) override;
  void setCursor(std::optional<Point> position) override;
  void flush() override;
  void clearAll() override;
  void setMouseReporting(bool on) override;
  // NO_COLOR: the renderer hands both output paths cells without colour, a highlight reversed.
  bool monochrome() const override { return monochrome_; }
  // Ignored: the console keeps no clipboard of its own, and the system clipboard, which the
  // program writes directly, is the one Windows users paste from.
  bool writeClipboard(std::string_view) override { return false; }

  WaitResult waitEvent(std::optional<SteadyClock::time_point> deadline) override;
  void discardInput() override;

 private:
  enum class OutputPath { VirtualTerminal, Cells };
  struct CellRun {
    Point at;
    std::vector<ConsoleCell> cells;
  };

  base::Error openVirtualTerminal(DWORD savedOutputMode);
  base::Error openCells();
  void flushCells();
  void fitCellBuffer();
  bool writeOut(std::string_view utf8);
  void showCursor(bool visible);
  DWORD inputMode() const;
  bool readSize();
  base::Error readInput();
  base::Error failure(const char* operation) const;

  HANDLE in_ = INVALID_HANDLE_VALUE;       // CONIN$
  HANDLE userOut_ = INVALID_HANDLE_VALUE;  // CONOUT$: the user's screen buffer
  HANDLE cellBuffer_ = INVALID_HANDLE_VALUE;  // the program's own buffer on the cells path
  HANDLE out_ = INVALID_HANDLE_VALUE;      // the buffer drawn on: one of the two above
  HANDLE interrupt_ = nullptr;  // signalled by the control handler on Ctrl+C or Ctrl+Break
  bool open_ = false;
  bool monochrome_ = noColourRequested();
  bool mouseWanted_ = false;
  OutputPath path_ = OutputPath::VirtualTerminal;
  WideRightHalf wideRightHalf_ = WideRightHalf::Repeat;  // cells path: zero-width under Wine
  bool sizeRecordsFollowWindow_ = false;  // a buffer-size record matched the window: no polling
  std::uint16_t defaultAttributes_ = 0x07;  // the user's colours, for the default colours
  std::vector<CellRun> runs_;               // cells path: written at the next flush
  std::optional<Point> wantedCursor_;
  std::optional<std::optional<Point>> shownCursor_;  // none: not known
  Size size_{80, 25};
  Point origin_;  // the visible window's corner in the console buffer
  VtWriter writer_;
  ConsoleRecordReader reader_;
  std::deque<Event> ready_;
  base::Error outputFailure_;
};

}  // namespace tui
