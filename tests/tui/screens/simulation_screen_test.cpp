#include "tui/screens/simulation_screen.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

Cell narrow(const char* text) { return Cell{text, Style{}, 1}; }
Cell wide(const char* text) { return Cell{text, Style{}, 2}; }
Cell rightHalf() { return Cell{"", Style{}, 0}; }

// The simulation must behave like a terminal, or renderer faults would pass unseen.
TEST(SimulationScreen, ShowsWritesOnlyAfterFlushAndTreatsWideCharactersLikeATerminal) {
  SimulationScreen screen(5, 1);
  const Cell run[] = {narrow("a"), wide("\xe4\xb8\xad"), rightHalf(), narrow("b")};
  screen.writeCells(0, 0, run);
  EXPECT_EQ(screen.rowText(0), "     ");
  screen.flush();
  EXPECT_EQ(screen.rowText(0), "a\xe4\xb8\xad" "b ");

  const Cell lone[] = {rightHalf()};
  screen.writeCells(2, 0, lone);  // a right half alone draws nothing
  screen.flush();
  EXPECT_EQ(screen.rowText(0), "a\xe4\xb8\xad" "b ");

  const Cell over[] = {narrow("x")};
  screen.writeCells(2, 0, over);  // writing on the right half erases the left half
  screen.flush();
  EXPECT_EQ(screen.rowText(0), "a xb ");

  const Cell edge[] = {wide("\xe6\x96\x87")};
  screen.writeCells(4, 0, edge);  // cannot show half of it
  screen.flush();
  EXPECT_EQ(screen.rowText(0), "a xb ");
}

TEST(SimulationScreen, QueuesInputAndNeverBlocks) {
  SimulationScreen screen(5, 2);
  screen.injectText("\xc3\xa9!");
  screen.resize(7, 3);
  EXPECT_EQ(screen.size(), (Size{7, 3}));

  const Event expected[] = {KeyEvent::character(U'\u00e9'), KeyEvent::character(U'!'),
                            ResizeEvent{{7, 3}}};
  for (const Event& event : expected) {
    const WaitResult result = screen.waitEvent(std::nullopt);  // queued events come without waiting
    ASSERT_EQ(result.kind, WaitResult::Kind::Event);
    EXPECT_EQ(result.event, event);
  }
  EXPECT_EQ(screen.waitEvent(SteadyClock::now() + std::chrono::hours(1)).kind, WaitResult::Kind::Timeout);
  // Waiting for ever on an empty script would hang the test: it fails instead.
  const WaitResult endless = screen.waitEvent(std::nullopt);
  EXPECT_EQ(endless.kind, WaitResult::Kind::Failure);
  EXPECT_EQ(endless.error, base::Error::failure("no more simulated input"));
}

}  // namespace
}  // namespace tui
