/*
 * Keeps two cell buffers: writeCells places cells into pending_ through putCell, and flush copies
 * pending_ and the pending cursor into shown_, which every read-back method reads. Injected events
 * wait in events_ until waitEvent hands them out, while failOpen and failNextWait store one error
 * that the next open or wait consumes. Every writeCells call is also logged unchanged in writes_,
 * which cellsWritten counts and clearLog empties together with the flush and clear counters.
 */
#include "tui/screens/simulation_screen.h"

#include "tui/core/text_width.h"

namespace tui {
namespace {

void blank(Cell& cell) {
  cell.text.assign(1, ' ');
  cell.width = 1;
}

}  // namespace

SimulationScreen::SimulationScreen(int width, int height) : shown_(width, height), pending_(width, height) {}

base::Error SimulationScreen::open() {
  if (openFailure_) {
    base::Error failure = std::move(*openFailure_);
    openFailure_.reset();
    return failure;
  }
  open_ = true;
  return base::Error::success();
}

void SimulationScreen::close() {
  open_ = false;
  mouseReporting_ = false;
}

// Terminal rules: a wide character takes the next cell too; writing over either half of a wide
// character erases the other half.
void SimulationScreen::putCell(CellBuffer& buffer, int x, int y, const Cell& cell) {
  // Cells outside the buffer are dropped without error, so a row longer than the screen is cut at
  // the edge.
  if (x < 0 || y < 0 || x >= buffer.width() || y >= buffer.height()) return;
  Cell& target = buffer.at(x, y);
  // Width 0 marks the right half of a wide character, so overwriting it blanks the left half at x
  // - 1.
  if (target.width == 0 && x > 0) blank(buffer.at(x - 1, y));
  if (target.width == 2 && x + 1 < buffer.width()) blank(buffer.at(x + 1, y));
  target = cell;
  if (cell.width == 2) {
    // With width 80, a wide character at x = 79 has no cell for its right half and becomes a
    // blank.
    if (x + 1 >= buffer.width()) {
      blank(target);  // a terminal cannot show half of it
      return;
    }
    Cell& tail = buffer.at(x + 1, y);
    // The cell taking the right half may itself start a wide character, whose own right half at x
    // + 2 would otherwise be left alone.
    if (tail.width == 2 && x + 2 < buffer.width()) blank(buffer.at(x + 2, y));
    tail = Cell{"", cell.style, 0};
  }
}

void SimulationScreen::writeCells(int x, int y, std::span<const Cell> cells) {
  // The log keeps the cells as passed, continuation halves and off-screen cells included.
  writes_.push_back(Write{{x, y}, std::vector<Cell>(cells.begin(), cells.end())});
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    if (cell.width == 0) {
      continue;  // covered by the wide character before it; alone, a terminal shows nothing
    }
    // For cells at x = 10 with a wide character first, index 0 fills columns 10 and 11 and index 1
    // is skipped above.
    putCell(pending_, x + static_cast<int>(i), y, cell);
  }
}

void SimulationScreen::flush() {
  ++flushes_;
  shown_ = pending_;
  cursor_ = pendingCursor_;
}

void SimulationScreen::clearAll() {
  ++clears_;
  pending_.clear();
}

WaitResult SimulationScreen::waitEvent(std::optional<SteadyClock::time_point> deadline) {
  WaitResult result;
  if (events_.empty() && !deadline && !waitFailure_) {
    result.kind = WaitResult::Kind::Failure;
    result.error = base::Error::failure("no more simulated input");
    return result;
  }
  // An injected failure is reported before any queued event.
  if (waitFailure_) {
    result.kind = WaitResult::Kind::Failure;
    result.error = std::move(*waitFailure_);
    waitFailure_.reset();
    return result;
  }
  if (events_.empty()) return result;  // Timeout
  result.kind = WaitResult::Kind::Event;
  result.event = std::move(events_.front());
  events_.pop_front();
  return result;
}

void SimulationScreen::injectText(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) injectEvent(KeyEvent::character(decodeUtf8(utf8, pos)));
}

void SimulationScreen::injectClick(int x, int y) {
  injectMouse(MouseEvent{{x, y}, MouseButton::Left, MouseAction::Press, ModNone});
  injectMouse(MouseEvent{{x, y}, MouseButton::Left, MouseAction::Release, ModNone});
}

void SimulationScreen::resize(int width, int height) {
  // What the terminal showed is gone after a resize, as far as the application may assume.
  shown_.resize(width, height);
  pending_.resize(width, height);
  cursor_.reset();
  pendingCursor_.reset();
  injectEvent(ResizeEvent{{width, height}});
}

std::string SimulationScreen::rowText(int y) const {
  std::string row;
  for (int x = 0; x < shown_.width(); ++x) row += shown_.at(x, y).text;
  return row;
}

std::string SimulationScreen::text() const {
  std::string all;
  for (int y = 0; y < shown_.height(); ++y) {
    all += rowText(y);
    all += '\n';
  }
  return all;
}

int SimulationScreen::cellsWritten() const {
  int count = 0;
  for (const Write& write : writes_) {
    // Only the left half of a wide character counts, so one wide character adds 1.
    for (const Cell& cell : write.cells) count += cell.width == 0 ? 0 : 1;
  }
  return count;
}

void SimulationScreen::clearLog() {
  // Clipboard writes and queued events stay; only the drawing log and counters restart.
  writes_.clear();
  flushes_ = 0;
  clears_ = 0;
}

}  // namespace tui
