#pragma once

// The Windows side of StopSignals that the console screen and the tests reach. Windows-only.

#include <windows.h>

namespace platform::windows {

// The console control handler that StopSignals installs, callable directly: by the console screen,
// which reads Ctrl+C as a key while the console's processed input is off (it then stands for the
// CTRL_C_EVENT the console would have raised), and by tests that stand in for the system.
//  - While no StopSignals is alive: does nothing and returns FALSE (the next handler decides).
//  - CTRL_C_EVENT, CTRL_BREAK_EVENT: requests the stop and returns TRUE at once; the main thread
//    undoes the copy and ends the process (StopSignals::endProcessIfStopped).
//  - CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT: Windows ends the process once the
//    handlers have returned, so this requests the stop and then waits, at most kEndingEventWaitMs,
//    for the main thread to have undone the copy (it ends the process itself, or leaves the copy);
//    then returns FALSE, so the next handler (the console screen's restore) still runs.
// Safe on any thread; only CTRL_C_EVENT and CTRL_BREAK_EVENT may come from the thread running the copy.
BOOL WINAPI onConsoleControl(DWORD event) noexcept;

// How long a close, log-off or shut-down may wait for the undo: Windows gives the handlers about
// five seconds before it ends the process, and what follows (the screen's restore) needs a moment.
inline constexpr DWORD kEndingEventWaitMs = 4000;

// Run by StopSignals::endProcessIfStopped before the process ends, on the main thread: the console
// screen gives the console back (buffer, modes, cursor, code pages) and prints the error output it
// held. At most one; none by default. Set and cleared on the main thread.
using ConsoleRestorer = void (*)() noexcept;
void setConsoleRestorer(ConsoleRestorer restorer) noexcept;

// Puts back the console code pages prepareConsole() switched to UTF-8, for a process that ends
// without running its exit handlers (ExitProcess).
void restoreConsoleCodePages() noexcept;

}  // namespace platform::windows
