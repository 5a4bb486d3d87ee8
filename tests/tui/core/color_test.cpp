/*
 * Checks colour lookup in both directions: colorByName turns a name, a hex code or a palette
 * number into a Color or into nothing, nearestPaletteIndex maps an RGB triple to a palette entry,
 * and trueColorOfPaletteEntry maps an entry back to RGB. The last test ties the two mappings
 * together by requiring a round trip for each entry it covers.
 */
#include "tui/core/color.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

// Names match in any letter case. Each of these gives nullopt: a palette number outside 0 to 255,
// a hex code without exactly six hex digits, a sign after the hash, and the empty string.
TEST(ColorByName, KnowsNamesHexAndPaletteNumbers) {
  struct Case {
    const char* name;
    std::optional<Color> color;
  };
  const Case cases[] = {
      {"yellow", colors::Yellow},
      {"White", colors::White},
      {"RED", colors::Red},
      {"darkblue", Color::rgb(0, 0, 139)},
      {"grey", colors::Gray},
      {"#ff8000", Color::rgb(255, 128, 0)},
      {"#FF8000", Color::rgb(255, 128, 0)},
      {"234", Color::palette(234)},
      {"0", colors::Black},
      {"256", std::nullopt},
      {"-1", std::nullopt},
      {"#ff80", std::nullopt},
      {"#gg0000", std::nullopt},
      {"#+f0000", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"notacolor", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(colorByName(c.name), c.color) << '"' << c.name << '"';
}

TEST(NearestPaletteIndex, PicksCubeOrGreyEntries) {
  struct Case {
    std::uint8_t r, g, b;
    std::uint8_t index;
  };
  // Both 0,0,139 and 0,0,135 expect entry 18, so a colour near an entry rounds to that entry.
  const Case cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},  {0, 0, 139, 18},
      {0, 0, 135, 18},      {28, 28, 28, 234},    {188, 188, 188, 250}, {128, 128, 128, 244},
      {95, 135, 175, 67},   {8, 8, 8, 232},       {238, 238, 238, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearestPaletteIndex(c.r, c.g, c.b), c.index)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// Every cube and grey entry is its own nearest entry: the two directions agree.
TEST(TrueColorOfPaletteEntry, IsTheColourThatEntryStandsFor) {
  EXPECT_EQ(trueColorOfPaletteEntry(16), Color::rgb(0, 0, 0));
  EXPECT_EQ(trueColorOfPaletteEntry(67), Color::rgb(95, 135, 175));
  EXPECT_EQ(trueColorOfPaletteEntry(231), Color::rgb(255, 255, 255));
  EXPECT_EQ(trueColorOfPaletteEntry(255), Color::rgb(238, 238, 238));
  // Entries below 16 are left out of the round trip.
  for (int index = 16; index < 256; ++index) {
    const Color color = trueColorOfPaletteEntry(static_cast<std::uint8_t>(index));
    EXPECT_EQ(nearestPaletteIndex(color.red(), color.green(), color.blue()), index) << index;
  }
}

}  // namespace
}  // namespace tui
