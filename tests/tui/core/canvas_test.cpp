#include "tui/core/canvas.h"

#include <gtest/gtest.h>

#include <string>

namespace tui {
namespace {

std::string rowOf(const CellBuffer& buffer, int y) {
  std::string row;
  for (int x = 0; x < buffer.width(); ++x) row += buffer.at(x, y).text;
  return row;
}

// Every wide character owns the cell after it, and every right half has its left half.
void expectWideCharactersWhole(const CellBuffer& buffer) {
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      const Cell& cell = buffer.at(x, y);
      if (cell.width == 2) {
        ASSERT_LT(x + 1, buffer.width()) << "wide character in the last column, row " << y;
        EXPECT_EQ(buffer.at(x + 1, y).width, 0) << "at " << x << "," << y;
      }
      if (cell.width == 0) {
        ASSERT_GT(x, 0);
        EXPECT_EQ(buffer.at(x - 1, y).width, 2) << "orphan right half at " << x << "," << y;
      }
    }
  }
}

const Style kRed{colors::Red, colors::Black, AttrNone};

TEST(Canvas, PrintClipsByCellsAndReportsTheWidthUsed) {
  CellBuffer buffer(10, 2);
  Canvas canvas(buffer, Rect{2, 0, 5, 1});
  EXPECT_EQ(canvas.print(0, 0, "abcdefghij", kRed), 10);  // advances the whole text, draws the clip
  EXPECT_EQ(rowOf(buffer, 0), "  cdefg   ");
  EXPECT_EQ(rowOf(buffer, 1), "          ");  // below the clip
  EXPECT_EQ(buffer.at(2, 0).style, kRed);
  EXPECT_EQ(buffer.at(1, 0).style, Style{});

  CellBuffer limited(10, 1);
  Canvas whole(limited, Rect{0, 0, 10, 1});
  // Stops before a character that would not fit in maxWidth whole.
  EXPECT_EQ(whole.print(0, 0, "a\xe4\xb8\xad\xe6\x96\x87", kRed, 4), 3);
  EXPECT_EQ(rowOf(limited, 0), "a\xe4\xb8\xad       ");
}

TEST(Canvas, WideCharacterThatDoesNotFitLeavesABlank) {
  CellBuffer buffer(6, 1);
  Canvas canvas(buffer, Rect{0, 0, 4, 1});
  EXPECT_EQ(canvas.print(1, 0, "\xe4\xb8\xad\xe6\x96\x87", kRed), 4);  // second one straddles the edge
  EXPECT_EQ(buffer.at(1, 0).text, "\xe4\xb8\xad");
  EXPECT_EQ(buffer.at(3, 0).text, " ");
  EXPECT_EQ(buffer.at(3, 0).width, 1);
  EXPECT_EQ(buffer.at(4, 0).text, " ");  // outside the clip: untouched
  expectWideCharactersWhole(buffer);

  CellBuffer edge(3, 1);
  Canvas full(edge, Rect{0, 0, 3, 1});
  full.put(2, 0, "\xe4\xb8\xad", kRed);  // the last column of the screen
  EXPECT_EQ(edge.at(2, 0).text, " ");
  expectWideCharactersWhole(edge);
}

TEST(Canvas, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  struct Case {
    const char* name;
    int x;             // where the narrow character goes over "中文" drawn at 1..4
    std::string row;   // expected result
  };
  const Case cases[] = {
      {"left half", 1, " x \xe6\x96\x87 "},
      {"right half", 2, "  x\xe6\x96\x87 "},
      {"right half of the second", 4, " \xe4\xb8\xad x "},
  };
  for (const Case& c : cases) {
    CellBuffer buffer(6, 1);
    Canvas canvas(buffer, Rect{0, 0, 6, 1});
    canvas.print(1, 0, "\xe4\xb8\xad\xe6\x96\x87", kRed);
    canvas.put(c.x, 0, "x", kRed);
    EXPECT_EQ(rowOf(buffer, 0), c.row) << c.name;
    expectWideCharactersWhole(buffer);
  }

  CellBuffer shifted(6, 1);
  Canvas canvas(shifted, Rect{0, 0, 6, 1});
  canvas.print(0, 0, "\xe4\xb8\xad\xe6\x96\x87", kRed);
  canvas.put(1, 0, "\xe5\xad\x97", kRed);  // a wide character over two halves of two others
  EXPECT_EQ(rowOf(shifted, 0), " \xe5\xad\x97   ");
  expectWideCharactersWhole(shifted);

  // A fill whose edge cuts a wide character in two.
  canvas.print(0, 0, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", kRed);
  canvas.fill(Rect{1, 0, 4, 1}, Style{});
  EXPECT_EQ(rowOf(shifted, 0), "      ");
  expectWideCharactersWhole(shifted);
}

TEST(Canvas, FillBackgroundAndCursorStayInsideTheClip) {
  CellBuffer buffer(6, 3);
  Canvas canvas = Canvas(buffer, Rect{0, 0, 6, 3}).clipped(Rect{1, 1, 3, 5});
  EXPECT_EQ(canvas.clip(), (Rect{1, 1, 3, 2}));
  canvas.fill(Rect{0, 0, 6, 3}, Style{colors::White, colors::Blue, AttrNone});
  EXPECT_EQ(buffer.at(0, 1).style.background, Color{});
  EXPECT_EQ(buffer.at(1, 1).style.background, colors::Blue);
  EXPECT_EQ(buffer.at(3, 2).style.background, colors::Blue);
  EXPECT_EQ(buffer.at(4, 2).style.background, Color{});

  canvas.print(1, 1, "ab", kRed);
  canvas.setBackground(Rect{0, 1, 6, 1}, colors::Green);
  EXPECT_EQ(buffer.at(1, 1).text, "a");  // text kept
  EXPECT_EQ(buffer.at(1, 1).style, (Style{colors::Red, colors::Green, AttrNone}));
  EXPECT_EQ(buffer.at(5, 1).style.background, Color{});

  canvas.showCursor(Point{5, 1});
  EXPECT_FALSE(buffer.cursor.has_value());
  canvas.showCursor(Point{2, 2});
  EXPECT_EQ(buffer.cursor, (Point{2, 2}));

  EXPECT_EQ(canvas.cellAt(0, 0)->text, " ");  // reading is not clipped, only bounded
  EXPECT_EQ(canvas.cellAt(6, 0), nullptr);
  EXPECT_EQ(canvas.cellAt(-1, 0), nullptr);
}

TEST(Canvas, OverlaysAreSharedByClippedCanvasesAndTakenOnce) {
  CellBuffer buffer(4, 1);
  Canvas canvas(buffer, Rect{0, 0, 4, 1});
  Canvas inner = canvas.clipped(Rect{0, 0, 1, 1});
  int ran = 0;
  inner.drawOnTop([&](Canvas&) { ++ran; });
  canvas.drawOnTop([&](Canvas&) { ran += 10; });
  auto overlays = canvas.takeOverlays();
  ASSERT_EQ(overlays.size(), 2u);
  for (auto& overlay : overlays) overlay(canvas);
  EXPECT_EQ(ran, 11);
  EXPECT_TRUE(inner.takeOverlays().empty());
}

}  // namespace
}  // namespace tui
