#pragma once

#include <termios.h>

#include <string_view>

namespace tui::posix {

// How the terminal is given back, whatever ends the program: a last-in-first-out list of undo
// steps, each pushed just before its mode is switched on (so a crash in between is covered too).
// The list runs on the normal close, from the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and of
// the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (restore, print held error output,
// then re-raise with the default action, so the exit status and core dump are the usual ones), and
// from std::set_terminate.
//
// Each step also keeps how to switch its mode on again, so a suspended program can give the
// terminal back and take it again later (suspendAll, resumeAll) without losing the list. Giving the
// terminal modes back also drops the input still waiting, so keys typed at the program never reach
// the shell.
//
// Steps are copied into fixed storage when pushed; running them only calls write(2), tcsetattr(3)
// and tcflush(3), which are async-signal-safe. Pushing is for the main thread only.
class TerminalRestore {
 public:
  // Returns false when the list is full or the bytes do not fit a step (then nothing is pushed).
  // `undo` switches the mode off; `redo` switches it on again after a suspend (empty: nothing).
  static bool pushWrite(int fd, std::string_view undo, std::string_view redo = {});
  // `saved` are the modes to give back, `active` the ones the program set.
  static bool pushTerminalModes(int fd, const termios& saved, const termios& active);
  // Runs every step, last pushed first, and empties the list. Async-signal-safe.
  static void runAll() noexcept;
  // Undoes every step, last pushed first, and keeps the list. Async-signal-safe.
  static void suspendAll() noexcept;
  // Redoes every step, first pushed first. Async-signal-safe.
  static void resumeAll() noexcept;
  static int size() noexcept;

  // Installs the signal and terminate handlers (once until uninstall); uninstall puts back what
  // was there before.
  static void installHandlers();
  static void uninstallHandlers();
};

}  // namespace tui::posix
