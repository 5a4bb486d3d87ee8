#include "tui/core/console_cells.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "base/utf8.h"

namespace tui {
namespace {

struct Rgb {
  int red, green, blue;
};

// The 16 standard colours in palette order (ANSI: bit 0 red, bit 1 green, bit 2 blue), at the
// values the classic console palette gives them.
constexpr std::array<Rgb, 16> kStandardColors{{
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

Rgb paletteRgb(std::uint8_t index) {
  if (index < 16) return kStandardColors[index];
  const Color entry = trueColorOfPaletteEntry(index);
  return {entry.red(), entry.green(), entry.blue()};
}

// Palette order to console order and back: red and blue trade places, intensity stays.
std::uint8_t fromPaletteOrder(int index) {
  return static_cast<std::uint8_t>(((index & 1) << 2) | (index & 2) | ((index & 4) >> 2) | (index & 8));
}

constexpr int kGreys[] = {0, 8, 7, 15};

// The nearest of the 16 (in palette order), never `excluded`. A grey keeps to the four greys: by
// distance alone a dark grey would come out a dark blue.
int nearestStandard(Rgb rgb, int excluded) {
  const bool grey = rgb.red == rgb.green && rgb.green == rgb.blue;
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == excluded || (grey && std::find(std::begin(kGreys), std::end(kGreys), i) == std::end(kGreys))) continue;
    const Rgb& c = kStandardColors[static_cast<std::size_t>(i)];
    const long distance = long(c.red - rgb.red) * (c.red - rgb.red) + long(c.green - rgb.green) * (c.green - rgb.green) +
                          long(c.blue - rgb.blue) * (c.blue - rgb.blue);
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

Rgb rgbOf(Color color) {
  return color.kind() == Color::Kind::Palette ? paletteRgb(color.index()) : Rgb{color.red(), color.green(), color.blue()};
}

char16_t toUnit(const std::string& text) {
  if (text.empty()) return u' ';
  char32_t code = 0;
  if (base::utf8::decode(text, code) == 0) return u'\uFFFD';
  if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0xFFFF) return u'\uFFFD';
  return static_cast<char16_t>(code);
}

}  // namespace

std::uint8_t consoleColor(Color color, std::uint8_t fallback) {
  switch (color.kind()) {
    case Color::Kind::Default:
      return fallback;
    case Color::Kind::Palette:
      if (color.index() < 16) return fromPaletteOrder(color.index());
      [[fallthrough]];
    case Color::Kind::Rgb:
      return fromPaletteOrder(nearestStandard(rgbOf(color), -1));
  }
  return fallback;
}

std::uint16_t consoleAttributes(const Style& style, std::uint16_t defaults) {
  std::uint8_t foreground = consoleColor(style.foreground, static_cast<std::uint8_t>(defaults & 0x0F));
  std::uint8_t background = consoleColor(style.background, static_cast<std::uint8_t>((defaults >> 4) & 0x0F));
  // Text in a colour of its own must not vanish into its background because both map to the same
  // console colour (grey 234 on black would be black on black): it takes the next nearest.
  const bool ownShade = style.foreground.kind() == Color::Kind::Rgb ||
                        (style.foreground.kind() == Color::Kind::Palette && style.foreground.index() >= 16);
  if (foreground == background && ownShade && style.foreground != style.background) {
    foreground = fromPaletteOrder(nearestStandard(rgbOf(style.foreground), fromPaletteOrder(background)));
  }
  if (style.attributes & AttrReverse) std::swap(foreground, background);
  if (style.attributes & AttrBold) foreground |= console::ForegroundIntensity;
  std::uint16_t attributes = static_cast<std::uint16_t>(foreground | (background << 4));
  if (style.attributes & AttrUnderline) attributes |= console::Underscore;
  return attributes;
}

std::vector<ConsoleCell> toConsoleCells(std::span<const Cell> cells, std::uint16_t defaults, WideRightHalf rightHalf) {
  std::vector<ConsoleCell> out;
  out.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    ConsoleCell converted{toUnit(cell.text), consoleAttributes(cell.style, defaults)};
    if (cell.width == 0) {
      // The right half of a wide character repeats it; without its left half in the run it is a blank.
      if (i > 0 && cells[i - 1].width == 2) {
        converted.character = rightHalf == WideRightHalf::Repeat ? out.back().character : u'\u200B';
        converted.attributes = static_cast<std::uint16_t>(out.back().attributes & ~console::LeadingByte);
        converted.attributes |= console::TrailingByte;
      } else {
        converted.character = u' ';
      }
    } else if (cell.width == 2) {
      converted.attributes |= console::LeadingByte;
    }
    out.push_back(converted);
  }
  return out;
}

}  // namespace tui
