#pragma once

namespace tui::posix {

// Suspend and resume under job control. SIGTSTP (kill -TSTP, or Ctrl+Z where the terminal still
// sends it) gives the terminal back as the restore list would, keeping the list, then stops the
// process; SIGCONT, once the process is in the terminal's foreground again, takes the terminal
// back (the list's redo steps) and wakes the event loop through `wakeFd`, which then repaints the
// whole screen. In the background the terminal is left alone until the next SIGCONT.
//
// The handlers only call async-signal-safe functions. One terminal at a time per process.
void installSuspendHandlers(int terminalFd, int wakeFd);
void uninstallSuspendHandlers();

// True once after each time the terminal was taken back: the event loop must forget what the
// terminal shows and repaint everything.
bool takeResumed() noexcept;

}  // namespace tui::posix
