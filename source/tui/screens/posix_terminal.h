#pragma once

#include <termios.h>

#include <deque>
#include <memory>
#include <string>

#include "tui/core/key_decoder.h"
#include "tui/core/screen.h"
#include "tui/core/vt_writer.h"

namespace tui {

// A VT-compatible terminal reached through two file descriptors (normally standard input and
// output, or the controlling terminal when they are redirected). open() refuses with an error
// value, without waiting and before anything is written, when either is not a terminal or TERM
// names one that cannot move the cursor (TERM=dumb). NO_COLOR draws without colour.
// While open: raw input, alternate screen, cursor hidden unless a field shows it, bracketed paste,
// and mouse reporting (1000/1002 with SGR coordinates, 1006) when asked for; every mode is undone
// through TerminalRestore, also on signals and crashes. Text for standard error is held until the
// terminal is restored (printAfterRestore).
//
// waitEvent() sleeps in poll(2) on the input and a self-pipe written by the SIGWINCH handler, so
// an idle program uses no CPU; the lone-Escape deadline of the key decoder bounds the sleep. When
// input is waiting, all of it is read before a held Escape is judged. Every resize notice becomes
// a ResizeEvent, also one that ends at the old size. Suspended by SIGTSTP, it gives the terminal
// back before the process stops and takes it again, with a full repaint, when it is continued
// (terminal_suspend.h).
// One screen at a time per process (the resize handler and the restore list are process-wide).
class PosixTerminalScreen final : public Screen {
 public:
  explicit PosixTerminalScreen(int inputFd = 0, int outputFd = 1);
  // The process's controlling terminal (/dev/tty) for input and output, opened here and closed
  // with the screen; when there is none, open() refuses.
  static std::unique_ptr<PosixTerminalScreen> onControllingTerminal();
  ~PosixTerminalScreen() override;

  base::Error open() override;
  void close() override;

  Size size() const override { return size_; }
  void writeCells(int x, int y, std::span<const Cell> cells) override { writer_.writeCells(x, y, cells); }
  void setCursor(std::optional<Point> position) override { writer_.setCursor(position); }
  void flush() override;
  void clearAll() override { writer_.clearAll(); }
  void setMouseReporting(bool on) override;
  bool monochrome() const override { return monochrome_; }
  // Sent with the next flush, in the same write as the frame.
  bool writeClipboard(std::string_view text) override;

  WaitResult waitEvent(std::optional<SteadyClock::time_point> deadline) override;
  void discardInput() override;

 private:
  bool switchOn(std::string_view on, std::string_view off);
  bool writeOut(std::string_view bytes);
  void readSize();
  void takeBackAfterResume();
  base::Error readWaitingInput(SteadyClock::time_point now);
  base::Error failure(const char* operation) const;

  int in_;
  int out_;
  int ownedFd_ = -1;  // the controlling terminal, when this screen opened it
  bool open_ = false;
  bool monochrome_ = false;  // NO_COLOR
  bool mouseWanted_ = false;
  bool mouseOn_ = false;
  bool mouseUndoPushed_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  Size size_{80, 24};
  VtWriter writer_;
  KeyDecoder decoder_;
  std::deque<Event> ready_;
  std::string pendingSequences_;  // clipboard writes waiting for the next flush
  base::Error outputFailure_;
};

}  // namespace tui
