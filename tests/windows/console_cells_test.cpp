#include "tui/core/console_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

TEST(ConsoleColor, TheThemeMapsToTheNearestOfTheSixteen) {
  struct Row {
    std::string name;
    Color color;
    std::uint8_t expected;  // console order: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright
  } rows[] = {
      {"default", colors::Default, 0x5},
      {"black", colors::Black, 0x0},
      {"maroon", colors::Maroon, 0x4},
      {"olive", colors::Olive, 0x6},
      {"navy", colors::Navy, 0x1},
      {"teal", colors::Teal, 0x3},
      {"silver", colors::Silver, 0x7},
      {"gray", colors::Gray, 0x8},
      {"red", colors::Red, 0xC},
      {"yellow", colors::Yellow, 0xE},
      {"blue", colors::Blue, 0x9},
      {"white", colors::White, 0xF},
      {"grey 234, the dark field background", Color::palette(234), 0x0},
      {"grey 250, the light text", Color::palette(250), 0x7},
      {"darkblue", colors::DarkBlue, 0x1},
      {"a cube entry (orange 208, nearer yellow than red)", Color::palette(208), 0xE},
      {"a true colour near yellow", Color::rgb(250, 240, 10), 0xE},
  };
  for (const Row& row : rows) EXPECT_EQ(consoleColor(row.color, 0x5), row.expected) << row.name;
}

TEST(ConsoleAttributes, ColoursAndAttributesBecomeOneAttributeWord) {
  constexpr std::uint16_t grey = 0x07;  // the console's own: silver on black
  struct Row {
    std::string name;
    Style style;
    std::uint16_t defaults;
    std::uint16_t expected;
  } rows[] = {
      {"default colours are the console's", Style{}, grey, 0x07},
      {"default colours of a console set blue on white", Style{}, 0xF1, 0xF1},
      {"yellow on blue", Style{colors::Yellow, colors::Blue, AttrNone}, grey, 0x9E},
      {"white on default", Style{colors::White, colors::Default, AttrNone}, 0x17, 0x1F},
      {"reverse swaps the colours", Style{colors::White, colors::Navy, AttrReverse}, grey, 0xF1},
      {"bold brightens", Style{colors::Maroon, colors::Black, AttrBold}, grey, 0x0C},
      {"underline", Style{colors::Silver, colors::Black, AttrUnderline}, grey, 0x8007},
      {"grey 234 on black stays visible, in dark grey (not the nearer blue)",
       Style{Color::palette(234), colors::Black, AttrNone}, grey, 0x08},
      {"a true colour on a background it maps to: the next nearest",
       Style{Color::rgb(250, 250, 250), Color::palette(231), AttrNone}, grey, 0xF7},
      {"the same colour on itself stays so", Style{colors::Navy, colors::Navy, AttrNone}, grey, 0x11},
      {"dim and italic have no form", Style{colors::Silver, colors::Black, AttrDim | AttrItalic}, grey, 0x07},
  };
  for (const Row& row : rows) EXPECT_EQ(consoleAttributes(row.style, row.defaults), row.expected) << row.name;
}

TEST(ConsoleCells, TextBecomesOneUnitACellAndWideCharactersFillTwo) {
  const Style yellow{colors::Yellow, colors::Black, AttrNone};
  const std::vector<Cell> cells{
      Cell{"\xE2\x94\x8C", Style{}, 1},      // ┌
      Cell{"\xE7\x95\x8C", yellow, 2},       // 界, wide
      Cell{"", yellow, 0},                   // its right half
      Cell{"\x1b", Style{}, 1},              // a control character
      Cell{"\xF0\x9F\x98\x80", Style{}, 1},  // beyond 16 bits
      Cell{"\xC3", Style{}, 1},              // broken UTF-8
      Cell{"", Style{}, 1},                  // empty text
      Cell{"", Style{}, 0},                  // a right half whose left half is not in the run
      Cell{"e\xCC\x81", Style{}, 1},         // e and a combining accent: the base character
  };
  const std::vector<ConsoleCell> expected{
      {u'\u250C', 0x07},
      {u'\u754C', 0x0E | console::LeadingByte},
      {u'\u754C', 0x0E | console::TrailingByte},
      {u'\uFFFD', 0x07},
      {u'\uFFFD', 0x07},
      {u'\uFFFD', 0x07},
      {u' ', 0x07},
      {u' ', 0x07},
      {u'e', 0x07},
  };
  const std::vector<ConsoleCell> converted = toConsoleCells(cells, 0x07);
  ASSERT_EQ(converted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(converted[i].character, expected[i].character) << "cell " << i;
    EXPECT_EQ(converted[i].attributes, expected[i].attributes) << "cell " << i;
  }
}

// Wine's console prints every cell it holds: a repeated right half would show the character twice
// and push the border after it out of the row. A zero-width space prints as nothing.
TEST(ConsoleCells, UnderWineTheRightHalfOfAWideCharacterIsAZeroWidthSpace) {
  const Style yellow{colors::Yellow, colors::Black, AttrNone};
  const std::vector<Cell> cells{
      Cell{"\xE7\x95\x8C", yellow, 2},  // 界, wide
      Cell{"", yellow, 0},               // its right half
      Cell{"\xE2\x94\x82", Style{}, 1},  // │, the border after it
      Cell{"", Style{}, 0},              // a right half whose left half is not in the run
  };
  const std::vector<ConsoleCell> expected{
      {u'\u754C', 0x0E | console::LeadingByte},
      {u'\u200B', 0x0E | console::TrailingByte},
      {u'\u2502', 0x07},
      {u' ', 0x07},
  };
  EXPECT_EQ(toConsoleCells(cells, 0x07, WideRightHalf::ZeroWidthSpace), expected);
}

}  // namespace
}  // namespace tui
