/*
 * Tests splitPrivateModes, which removes private mode sequences (ESC [ ? ...) from a frame and
 * leaves every other byte as it was. It reports the last cursor show or hide as cursorVisible, or
 * nothing when the frame has none.
 */
#include "tui/core/console_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tui/core/vt_writer.h"

namespace tui {
namespace {

TEST(ConsoleFrameSplit, PrivateModesLeaveTheTextAndTheCursorStateIsKept) {
  struct Row {
    std::string name;
    std::string frame;
    std::string text;
    std::optional<bool> cursorVisible;
  } rows[] = {
      {"plain text and moves", "\x1b[2;5HAB\x1b[3C\r\n\x1b[0;38;5;234mC", "\x1b[2;5HAB\x1b[3C\r\n\x1b[0;38;5;234mC",
       std::nullopt},
      {"a whole frame", "\x1b[?2026h\x1b[?25l\x1b[1;1HX\x1b[?25h\x1b[?2026l", "\x1b[1;1HX", true},
      {"the last cursor change wins", "\x1b[?25hA\x1b[?25l", "A", false},
      {"other private modes dropped", "\x1b[?1000;1006hB", "B", std::nullopt},
      {"cut short at the end", "C\x1b[?25", "C\x1b[?25", std::nullopt},
      {"empty", "", "", std::nullopt},
  };
  // A sequence cut off before its final letter stays in the text, as the "cut short" row expects.
  for (const Row& row : rows) {
    const ConsoleFrame split = splitPrivateModes(row.frame);
    EXPECT_EQ(split.text, row.text) << row.name;
    EXPECT_EQ(split.cursorVisible, row.cursorVisible) << row.name;
  }
}

TEST(ConsoleFrameSplit, AWriterFrameKeepsItsCellsAndShowsTheFieldCursor) {
  VtWriter writer;
  writer.setSize(Size{10, 3});
  const Cell cells[] = {Cell{"\xE2\x96\x88", Style{}, 1}, Cell{"x", Style{}, 1}};
  writer.writeCells(2, 1, cells);
  writer.setCursor(Point{4, 1});
  // A real writer frame must lose every private mode yet keep the two cells' bytes side by side
  // and report the cursor as shown.
  const ConsoleFrame split = splitPrivateModes(writer.takeFrame());
  EXPECT_EQ(split.text.find("\x1b[?"), std::string::npos) << split.text;
  EXPECT_NE(split.text.find("\xE2\x96\x88x"), std::string::npos) << split.text;
  EXPECT_EQ(split.cursorVisible, std::optional<bool>(true));
}

}  // namespace
}  // namespace tui
