#pragma once

#include <windows.h>

#include <string_view>

namespace tui::windows {

// How the console is given back, whatever ends the program: a last-in-first-out list of undo
// steps, each pushed just before its mode is switched on. The list runs on the normal close, from
// the console control handler (Ctrl+Break a second time, closing the console window, log-off,
// shut-down), from the unhandled-exception filter (a crash), from std::set_terminate, and before
// a stop request ends the process (platform::StopSignals::endProcessIfStopped); each of the last
// four then prints the error output held meanwhile.
//
// Steps are copied into fixed storage when pushed; running them only calls WriteConsoleA,
// SetConsoleMode, SetConsoleCursorInfo, FlushConsoleInputBuffer, SetConsoleActiveScreenBuffer and
// the code-page setters, and each step runs once even when a control handler (on a thread of its
// own) and the main thread race. Pushing is for the main thread only.
class ConsoleRestore {
 public:
  // Each returns false when the list is full or the bytes do not fit a step (then nothing is pushed).
  static bool pushWrite(HANDLE output, std::string_view bytes);
  static bool pushMode(HANDLE console, DWORD mode);
  static bool pushCodePages(UINT input, UINT output);
  static bool pushCursor(HANDLE output, const CONSOLE_CURSOR_INFO& cursor);
  // Drops the console input still waiting, so keys typed at the interface never reach the shell.
  static bool pushInputFlush(HANDLE input);
  // Shows the user's screen buffer again after the program drew on a buffer of its own.
  static bool pushActiveBuffer(HANDLE output);
  static void runAll() noexcept;

  // Installs the control handler, the crash filter, the terminate handler and the restore run
  // before a stop request ends the process (once until uninstall). The control handler turns
  // Ctrl+C and Ctrl+Break into a call of `interrupt` (from the handler's thread), so the
  // application stops through its own loop; a second one while the first is still unanswered
  // restores the console and lets the system end the process.
  static void installHandlers(void (*interrupt)());
  static void uninstallHandlers();
};

}  // namespace tui::windows
