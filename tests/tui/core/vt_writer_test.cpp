/*
 * Checks the exact bytes the VT writer emits for each frame. Every test feeds runs of cells
 * through frameOf and compares the result with escape sequences written out in full. The writer
 * keeps the cursor place, current style and cursor visibility from one frame to the next, so later
 * frames send only differences. The cases also cover colour depth, wide cells, stripped control
 * characters and the clipboard sequence.
 */
#include "tui/core/vt_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tui {
namespace {

// kBegin and kEnd bracket every frame that draws something; kHide and kShow toggle cursor
// visibility.
const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// Width 1 with the default style fits most cells; wide cases pass 2, and their right half passes 0
// with empty text.
Cell cell(const char* text, Style style = Style{}, int width = 1) { return Cell{text, style, width}; }

// Taking the frame right after one run makes each call return only the bytes that run caused,
// since the writer's state carries over between calls.
std::string frameOf(VtWriter& writer, int x, int y, std::vector<Cell> cells) {
  writer.writeCells(x, y, cells);
  return writer.takeFrame();
}

TEST(VtWriter, FirstFrameHidesTheCursorAndBracketsTheOutput) {
  VtWriter writer;
  writer.setSize({80, 25});
  // The first frame knows neither where the cursor is nor what style is set, so it positions
  // absolutely to the first row and column and resets the style before drawing.
  EXPECT_EQ(frameOf(writer, 0, 0, {cell("a"), cell("b")}), kBegin + kHide + "\x1b[1H\x1b[0ma" "b" + kEnd);
  EXPECT_EQ(writer.takeFrame(), "");  // nothing changed, nothing sent
}

TEST(VtWriter, ColoursInEveryDepth) {
  struct Case {
    const char* name;
    Style style;
    ColorDepth depth;
    std::string sgr;
  };
  const Case cases[] = {
      {"standard", {colors::Maroon, colors::Navy, AttrNone}, ColorDepth::Palette256, "\x1b[0;31;44m"},
      {"bright", {colors::White, colors::Blue, AttrNone}, ColorDepth::Palette256, "\x1b[0;97;104m"},
      {"palette", {Color::palette(234), Color::palette(250), AttrNone}, ColorDepth::Palette256,
       "\x1b[0;38;5;234;48;5;250m"},
      {"true colour", {Color::rgb(1, 2, 3), colors::DarkBlue, AttrNone}, ColorDepth::TrueColor,
       "\x1b[0;38;2;1;2;3;48;2;0;0;139m"},
      {"true colour without support", {colors::DarkBlue, Color::rgb(28, 28, 28), AttrNone}, ColorDepth::Palette256,
       "\x1b[0;38;5;18;48;5;234m"},
      {"attributes", {Color{}, Color{}, AttrBold | AttrUnderline | AttrReverse | AttrDim | AttrItalic},
       ColorDepth::Palette256, "\x1b[0;1;2;3;4;7m"},
  };
  for (const Case& c : cases) {
    VtWriter writer(c.depth);
    writer.setSize({80, 25});
    // Each case uses a fresh writer, so the style always starts with a reset (0) and then lists
    // every colour and attribute the style needs.
    EXPECT_EQ(frameOf(writer, 0, 0, {cell("x", c.style)}), kBegin + kHide + "\x1b[1H" + c.sgr + "x" + kEnd) << c.name;
  }
}

TEST(VtWriter, ChangesOnlyWhatDiffersOfTheStyle) {
  VtWriter writer;
  writer.setSize({80, 25});
  const Style plain{colors::White, colors::Black, AttrNone};
  const Style bold{colors::White, colors::Black, AttrBold};
  const Style redBold{colors::Red, colors::Black, AttrBold};
  frameOf(writer, 0, 0, {cell("a", plain)});
  EXPECT_EQ(frameOf(writer, 1, 0, {cell("b", plain)}), kBegin + "b" + kEnd);          // same style, next cell
  EXPECT_EQ(frameOf(writer, 2, 0, {cell("c", bold)}), kBegin + "\x1b[1mc" + kEnd);     // attribute added
  // Only the foreground changes, to bright red 91; bold is still set, so no reset is needed.
  EXPECT_EQ(frameOf(writer, 3, 0, {cell("d", redBold)}), kBegin + "\x1b[91md" + kEnd); // colour only
  // Removing an attribute needs a reset and the full style again.
  EXPECT_EQ(frameOf(writer, 4, 0, {cell("e", plain)}), kBegin + "\x1b[0;97;40me" + kEnd);
}

TEST(VtWriter, MovesTheCursorTheShortestWay) {
  struct Case {
    const char* name;
    Point to;
    std::string move;
  };
  // The cursor stands at (10, 5) after writing at (9, 5).
  const Case cases[] = {
      {"no move", {10, 5}, ""},
      {"one right", {11, 5}, "\x1b[C"},
      {"some right", {15, 5}, "\x1b[5C"},
      {"left", {3, 5}, "\x1b[7D"},
      {"line start", {0, 5}, "\r"},
      {"next line start", {0, 6}, "\r\n"},
      {"elsewhere", {20, 12}, "\x1b[13;21H"},
      {"first column elsewhere", {0, 20}, "\x1b[21H"},
  };
  for (const Case& c : cases) {
    VtWriter writer;
    writer.setSize({80, 25});
    frameOf(writer, 9, 5, {cell("a")});
    // Worked example: "elsewhere" is (20, 12), and 1-based row and column give 13;21. "first
    // column elsewhere" leaves out the column because 1 is the default.
    EXPECT_EQ(frameOf(writer, c.to.x, c.to.y, {cell("a")}), kBegin + c.move + "a" + kEnd) << c.name;
  }
}

TEST(VtWriter, WideCharactersAndTheLastColumn) {
  VtWriter writer;
  writer.setSize({10, 5});
  frameOf(writer, 0, 0, {cell("a")});
  // A wide character advances two cells; its right half is not written.
  EXPECT_EQ(frameOf(writer, 1, 0, {cell("\xe4\xb8\xad", Style{}, 2), cell("", Style{}, 0), cell("b")}),
            kBegin + "\xe4\xb8\xad" "b" + kEnd);
  // After the last column the cursor's place is uncertain: the next write positions absolutely.
  frameOf(writer, 9, 1, {cell("z")});
  // Without the uncertainty, (0, 2) right after row 1 would be a line start on the next line,
  // "\r\n"; here the writer moves absolutely instead, to row 3.
  EXPECT_EQ(frameOf(writer, 0, 2, {cell("y")}), kBegin + "\x1b[3Hy" + kEnd);
}

TEST(VtWriter, ControlCharactersInCellsNeverReachTheTerminal) {
  VtWriter writer;
  writer.setSize({80, 25});
  frameOf(writer, 0, 0, {cell("a")});
  // The three cells each hold a control character, one of them two bytes long, and each comes out
  // as the same three-byte replacement, so no cell can inject a terminal command.
  EXPECT_EQ(frameOf(writer, 1, 0, {cell("\x1b"), cell("\xc2\x9b"), cell("\x7f")}),
            kBegin + "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" + kEnd);
}

TEST(VtWriter, ClipboardSequenceCarriesTheTextInBase64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"k", "aw=="}, {"kv", "a3Y="}, {"kvn", "a3Zu"}, {"kvn_", "a3ZuXw=="}, {"\xff\xfe\x01", "//4B"},
  };
  for (const auto& [text, encoded] : cases) {
    // Base64 pads to groups of four: one byte gives two characters and "==", two bytes give three
    // and "=", three bytes give four and no padding. Empty text gives an empty payload.
    EXPECT_EQ(vt::clipboardSequence(text), "\x1b]52;c;" + encoded + "\x07") << ::testing::PrintToString(text);
  }
}

TEST(VtWriter, CursorIsPlacedAfterTheCellsAndShownOnlyWhenAsked) {
  VtWriter writer;
  writer.setSize({80, 25});
  writer.setCursor(Point{4, 2});
  // Cursor (4, 2) becomes 1-based row 3, column 5; it is placed and shown after the cells.
  EXPECT_EQ(frameOf(writer, 0, 0, {cell("a")}), kBegin + kHide + "\x1b[1H\x1b[0ma\x1b[3;5H" + kShow + kEnd);
  // Cells drawn while the cursor shows: hidden during the frame, back in place after.
  EXPECT_EQ(frameOf(writer, 1, 0, {cell("b")}), kBegin + kHide + "\x1b[1;2Hb\x1b[3;5H" + kShow + kEnd);
  writer.setCursor(std::nullopt);
  // With no cells to draw, hiding needs no frame brackets.
  EXPECT_EQ(writer.takeFrame(), kHide);

  writer.clearAll();
  // The cursor is already hidden, so only a style reset and a whole-screen erase are sent.
  EXPECT_EQ(writer.takeFrame(), kBegin + "\x1b[0m\x1b[2J" + kEnd);
}

}  // namespace
}  // namespace tui
