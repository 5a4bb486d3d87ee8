/*
 * Parses colour names and converts between true colours and the 256-colour palette. colorByName
 * tries the name table first, then #rrggbb, then a decimal palette index. nearestPaletteIndex
 * weighs the nearest cube point against the nearest grey-ramp step, and trueColorOfPaletteEntry
 * reverses that same layout. withoutColour maps a style to the terminal's default colours.
 */
#include "tui/core/color.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace tui {
namespace {

struct NamedColor {
  std::string_view name;
  Color color;
};

// Lookup is by exact lowercase match; grey/gray, magenta/fuchsia and cyan/aqua are aliases for the
// same colour.
constexpr std::array kNamedColors{
    NamedColor{"black", colors::Black},     NamedColor{"maroon", colors::Maroon},
    NamedColor{"green", colors::Green},     NamedColor{"olive", colors::Olive},
    NamedColor{"navy", colors::Navy},       NamedColor{"purple", colors::Purple},
    NamedColor{"teal", colors::Teal},       NamedColor{"silver", colors::Silver},
    NamedColor{"gray", colors::Gray},       NamedColor{"grey", colors::Gray},
    NamedColor{"red", colors::Red},         NamedColor{"lime", colors::Lime},
    NamedColor{"yellow", colors::Yellow},   NamedColor{"blue", colors::Blue},
    NamedColor{"fuchsia", colors::Fuchsia}, NamedColor{"magenta", colors::Fuchsia},
    NamedColor{"aqua", colors::Aqua},       NamedColor{"cyan", colors::Aqua},
    NamedColor{"white", colors::White},     NamedColor{"darkblue", colors::DarkBlue},
};

// Returns nothing unless the whole two-character slice parses as hex; for example "1g" stops at g
// and fails.
std::optional<std::uint8_t> hexByte(std::string_view two) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(two.data(), two.data() + two.size(), value, 16);
  if (error != std::errc() || end != two.data() + two.size()) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

int squaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Returns the index 0-5 of the closest cube level; a tie keeps the lower index, so 115, which is
// 20 from both 95 and 135, gives 1.
int nearestCubeLevel(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

}  // namespace

std::optional<Color> colorByName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return std::nullopt;

  for (const NamedColor& named : kNamedColors) {
    if (named.name == lower) return named.color;
  }
  // A seven-character name starting with # must hold three valid hex pairs, or nothing is returned
  // without trying the palette-number form.
  if (lower.size() == 7 && lower[0] == '#') {
    const auto r = hexByte(std::string_view(lower).substr(1, 2));
    const auto g = hexByte(std::string_view(lower).substr(3, 2));
    const auto b = hexByte(std::string_view(lower).substr(5, 2));
    if (r && g && b) return Color::rgb(*r, *g, *b);
    return std::nullopt;
  }
  // Up to three decimal digits form a palette index: "234" gives palette 234, while "256" gives
  // nothing.
  if (lower.size() <= 3) {
    unsigned index = 0;
    const auto [end, error] = std::from_chars(lower.data(), lower.data() + lower.size(), index);
    if (error == std::errc() && end == lower.data() + lower.size() && index <= 255) {
      return Color::palette(static_cast<std::uint8_t>(index));
    }
  }
  return std::nullopt;
}

std::uint8_t nearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Candidates: the nearest point of the 6x6x6 cube (16-231) and the nearest grey (232-255).
  const int ri = nearestCubeLevel(r), gi = nearestCubeLevel(g), bi = nearestCubeLevel(b);
  const int cubeDistance = squaredDistance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // For example, levels (5,0,0) give 16+180=196.
  const int cubeIndex = 16 + 36 * ri + 6 * gi + bi;

  const int average = (r + g + b) / 3;
  // Grey steps are 8, 18, up to 238, and adding 5 rounds to the nearest one; an average of 100
  // gives (100-8+5)/10=9, which is level 98.
  const int greyStep = std::clamp((average - 8 + 5) / 10, 0, 23);
  const int greyLevel = 8 + 10 * greyStep;
  const int greyDistance = squaredDistance(r, g, b, greyLevel, greyLevel, greyLevel);

  // On equal distance the cube entry wins.
  return static_cast<std::uint8_t>(greyDistance < cubeDistance ? 232 + greyStep : cubeIndex);
}

Color trueColorOfPaletteEntry(std::uint8_t index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return Color::rgb(grey, grey, grey);
  }
  // Clamped at zero, so indices below 16 read as cube step 0 (black) instead of a negative step.
  const int cube = std::max(index - 16, 0);
  const auto level = [](int step) { return static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(step)]); };
  return Color::rgb(level(cube / 36), level((cube / 6) % 6), level(cube % 6));
}

Style withoutColour(const Style& style) {
  std::uint8_t attributes = style.attributes & static_cast<std::uint8_t>(~AttrHighlight);
  if (style.attributes & AttrHighlight) attributes |= AttrReverse;
  return Style{Color{}, Color{}, attributes};
}

}  // namespace tui
