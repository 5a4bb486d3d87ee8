#include "tui/core/renderer.h"

#include <gtest/gtest.h>

#include <functional>

#include "tui/core/canvas.h"
#include "tui/screens/simulation_screen.h"

namespace tui {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  // Draws one frame with `paint`, presents it, and returns the log of that frame alone.
  void frame(const std::function<void(Canvas&)>& paint) {
    screen.clearLog();
    CellBuffer& buffer = renderer.beginFrame(screen);
    Canvas canvas(buffer, Rect{0, 0, buffer.width(), buffer.height()});
    paint(canvas);
    renderer.present(screen);
  }

  SimulationScreen screen{10, 3};
  Renderer renderer;
};

const auto kText = [](Canvas& canvas) {
  canvas.print(0, 0, "hello", Style{});
  canvas.print(0, 2, "\xe4\xb8\xad\xe6\x96\x87", Style{});
};

TEST_F(RendererTest, FirstFramePaintsEverythingOnceThenOnlyChanges) {
  frame(kText);
  EXPECT_EQ(screen.clearCount(), 1);
  EXPECT_EQ(screen.writes().size(), 3u);  // one run a row
  EXPECT_EQ(screen.cellsWritten(), 10 + 10 + 8);
  EXPECT_EQ(screen.flushCount(), 1);
  EXPECT_EQ(screen.rowText(0), "hello     ");

  frame(kText);  // the same frame again sends no cells
  EXPECT_EQ(screen.clearCount(), 0);
  EXPECT_TRUE(screen.writes().empty());

  frame([](Canvas& canvas) {
    kText(canvas);
    canvas.put(1, 0, "a", Style{});
    canvas.put(4, 0, "!", Style{colors::Red, {}, AttrNone});
  });
  ASSERT_EQ(screen.writes().size(), 2u);
  EXPECT_EQ(screen.writes()[0].at, (Point{1, 0}));
  EXPECT_EQ(screen.writes()[0].cells.size(), 1u);
  EXPECT_EQ(screen.writes()[1].at, (Point{4, 0}));
  EXPECT_EQ(screen.rowText(0), "hall!     ");
  EXPECT_EQ(screen.styleAt(4, 0).foreground, colors::Red);
}

TEST_F(RendererTest, AChangedWideCharacterIsWrittenFromItsLeftHalf) {
  frame(kText);
  // "中文" becomes "中x " : the right half of 文 changes, so the run must start at its left half.
  frame([](Canvas& canvas) {
    canvas.print(0, 0, "hello", Style{});
    canvas.print(0, 2, "\xe4\xb8\xad", Style{});
    canvas.print(3, 2, "x", Style{});
  });
  ASSERT_EQ(screen.writes().size(), 1u);
  EXPECT_EQ(screen.writes()[0].at, (Point{2, 2}));
  EXPECT_EQ(screen.rowText(2), "\xe4\xb8\xad x      ");

  // And back: the new wide character's right half lies beyond the changed cell.
  frame(kText);
  ASSERT_EQ(screen.writes().size(), 1u);
  EXPECT_EQ(screen.writes()[0].at, (Point{2, 2}));
  EXPECT_EQ(screen.writes()[0].cells.size(), 2u);
  EXPECT_EQ(screen.rowText(2), "\xe4\xb8\xad\xe6\x96\x87      ");
}

TEST_F(RendererTest, ResizeCausesExactlyOneFullRepaint) {
  frame(kText);
  screen.resize(12, 4);
  frame(kText);
  EXPECT_EQ(screen.clearCount(), 1);
  EXPECT_EQ(screen.cellsWritten(), 12 * 4 - 2);  // two cells are right halves
  EXPECT_EQ(screen.rowText(0), "hello       ");

  frame(kText);
  EXPECT_EQ(screen.clearCount(), 0);
  EXPECT_TRUE(screen.writes().empty());

  renderer.invalidate();  // explicit: after something else wrote to the terminal
  frame(kText);
  EXPECT_EQ(screen.clearCount(), 1);
  EXPECT_EQ(screen.cellsWritten(), 12 * 4 - 2);
}

TEST_F(RendererTest, CursorIsSentWithEveryFrame) {
  frame([](Canvas& canvas) { canvas.showCursor(Point{3, 1}); });
  EXPECT_EQ(screen.cursor(), (Point{3, 1}));
  frame([](Canvas&) {});
  EXPECT_EQ(screen.cursor(), std::nullopt);
}

}  // namespace
}  // namespace tui
