#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tui/core/screen.h"

namespace tui {

// An in-memory terminal of any size: events are injected, what the application drew is read back
// as cells, row texts and styles. Used by the tests of every layer and by anything that needs to
// run the interface without a terminal. Behaves like a terminal where it matters: writes become
// visible at flush(), a wide character covers two cells, and a right half written on its own
// shows nothing.
class SimulationScreen final : public Screen {
 public:
  struct Write {
    Point at;
    std::vector<Cell> cells;
  };

  explicit SimulationScreen(int width = 80, int height = 25);

  // --- Screen ---------------------------------------------------------------------------------
  base::Error open() override;
  void close() override;
  Size size() const override { return shown_.size(); }
  void writeCells(int x, int y, std::span<const Cell> cells) override;
  void setCursor(std::optional<Point> position) override { pendingCursor_ = position; }
  void flush() override;
  void clearAll() override;
  void setMouseReporting(bool on) override { mouseReporting_ = on; }
  bool monochrome() const override { return monochrome_; }
  bool writeClipboard(std::string_view text) override {
    clipboardWrites_.emplace_back(text);
    return terminalClipboard_;
  }
  // Hands out the next injected event. With none queued nothing else can ever arrive, so it never
  // waits: a wait with a deadline times out at once, and a wait without one (as run() does) fails
  // with "no more simulated input", so a script that forgets to stop the program ends instead of
  // hanging its test.
  WaitResult waitEvent(std::optional<SteadyClock::time_point> deadline) override;
  // Drops the injected input events still queued (size changes stay).
  void discardInput() override { discardInputEvents(events_); }

  // --- input ------------------------------------------------------------------------------------
  void injectEvent(Event event) { events_.push_back(std::move(event)); }
  void injectKey(Key key) { injectEvent(KeyEvent::of(key)); }
  void injectKey(const KeyEvent& key) { injectEvent(key); }
  // Each character of the UTF-8 text as one typed key.
  void injectText(std::string_view utf8);
  void injectMouse(const MouseEvent& mouse) { injectEvent(mouse); }
  void injectClick(int x, int y);  // a left press followed by its release
  void injectPaste(std::string text) { injectEvent(PasteEvent{std::move(text)}); }
  // Changes the size at once (the next frame sees it) and queues the resize event.
  void resize(int width, int height);
  // The next open() fails with this error; the next waitEvent() reports this failure.
  void failOpen(base::Error error) { openFailure_ = std::move(error); }
  void failNextWait(base::Error error) { waitFailure_ = std::move(error); }
  std::size_t pendingEvents() const { return events_.size(); }
  // As a terminal whose user asked for no colour (NO_COLOR).
  void setMonochrome(bool on) { monochrome_ = on; }

  // --- what the terminal shows ------------------------------------------------------------------
  const Cell& cellAt(int x, int y) const { return shown_.at(x, y); }
  Style styleAt(int x, int y) const { return shown_.at(x, y).style; }
  // The text of one row, a wide character once; trailing blanks kept.
  std::string rowText(int y) const;
  // All rows, each followed by a line break.
  std::string text() const;
  std::optional<Point> cursor() const { return cursor_; }
  bool mouseReporting() const { return mouseReporting_; }
  bool isOpen() const { return open_; }

  // --- what was sent ------------------------------------------------------------------------------
  const std::vector<Write>& writes() const { return writes_; }
  // Every text handed to writeClipboard, oldest first.
  const std::vector<std::string>& clipboardWrites() const { return clipboardWrites_; }
  // Whether writeClipboard says the text went out, as a terminal with a clipboard sequence does
  // (the default) or as a screen without one (false).
  void setTerminalClipboard(bool sent) { terminalClipboard_ = sent; }
  int flushCount() const { return flushes_; }
  int clearCount() const { return clears_; }
  // Cells written since the last clearLog(), continuation halves not counted.
  int cellsWritten() const;
  void clearLog();

 private:
  void putCell(CellBuffer& buffer, int x, int y, const Cell& cell);

  CellBuffer shown_;
  CellBuffer pending_;
  std::optional<Point> cursor_;
  std::optional<Point> pendingCursor_;
  bool mouseReporting_ = false;
  bool monochrome_ = false;
  bool open_ = false;
  std::deque<Event> events_;
  std::optional<base::Error> openFailure_;
  std::optional<base::Error> waitFailure_;
  std::vector<Write> writes_;
  std::vector<std::string> clipboardWrites_;
  bool terminalClipboard_ = true;
  int flushes_ = 0;
  int clears_ = 0;
};

}  // namespace tui
