#pragma once

namespace platform {

// A request to stop long work (the tree copy) at its next step, so it can undo what it did and end
// cleanly. requestStop is async-signal-safe: signal handlers call it. `reason` is the signal number
// (or another non-zero value); 0 means no request.
void requestStop(int reason) noexcept;
int stopReason() noexcept;
void clearStopRequest() noexcept;

// While alive, the signals that ask a process to end (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl+C and Ctrl+Break, and closing the console, log-off and shut-down, whose handler waits a
// bounded time for the undo) only request a stop. A signal the process ignored when it was made
// stays ignored (a run under nohup keeps running when the terminal goes). Made and ended on the
// main thread.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();  // puts back the handlers that were there before

  // When a stop was requested: puts back the previous handlers and ends the process as that signal
  // would have (so a script sees the usual status). On Windows the console is given back first
  // (see stop_signals_windows.h) and the status is 0xC000013A, an interrupted console program's.
  // Returns when none was requested.
  void endProcessIfStopped();

 private:
  void restore();
  bool installed_ = false;
};

}  // namespace platform
