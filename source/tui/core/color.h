#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tui {

// A colour: the terminal's default, an index of the 256-colour palette (0-15 are the 16 standard
// colours), or a true colour that is mapped to the nearest palette entry on terminals without it.
class Color {
 public:
  enum class Kind : std::uint8_t { Default, Palette, Rgb };

  constexpr Color() = default;
  static constexpr Color palette(std::uint8_t index) { return Color(Kind::Palette, index, 0, 0, 0); }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color(Kind::Rgb, 0, r, g, b); }

  constexpr Kind kind() const { return kind_; }
  constexpr std::uint8_t index() const { return index_; }
  constexpr std::uint8_t red() const { return red_; }
  constexpr std::uint8_t green() const { return green_; }
  constexpr std::uint8_t blue() const { return blue_; }

  friend constexpr bool operator==(const Color&, const Color&) = default;

 private:
  constexpr Color(Kind kind, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
      : kind_(kind), index_(index), red_(r), green_(g), blue_(b) {}
  Kind kind_ = Kind::Default;
  std::uint8_t index_ = 0;
  std::uint8_t red_ = 0;
  std::uint8_t green_ = 0;
  std::uint8_t blue_ = 0;
};

// The 16 standard colours by their usual names, and the named true colours the interface uses.
namespace colors {
inline constexpr Color Default{};
inline constexpr Color Black = Color::palette(0);
inline constexpr Color Maroon = Color::palette(1);
inline constexpr Color Green = Color::palette(2);
inline constexpr Color Olive = Color::palette(3);
inline constexpr Color Navy = Color::palette(4);
inline constexpr Color Purple = Color::palette(5);
inline constexpr Color Teal = Color::palette(6);
inline constexpr Color Silver = Color::palette(7);
inline constexpr Color Gray = Color::palette(8);
inline constexpr Color Red = Color::palette(9);
inline constexpr Color Lime = Color::palette(10);
inline constexpr Color Yellow = Color::palette(11);
inline constexpr Color Blue = Color::palette(12);
inline constexpr Color Fuchsia = Color::palette(13);
inline constexpr Color Aqua = Color::palette(14);
inline constexpr Color White = Color::palette(15);
inline constexpr Color DarkBlue = Color::rgb(0, 0, 139);
}  // namespace colors

// "red", "darkblue", "#rrggbb", a palette number "234"...; nothing for an unknown name.
std::optional<Color> colorByName(std::string_view name);

// The palette entry (16-255) nearest to a true colour, for terminals without true colour.
std::uint8_t nearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The true colour of a palette entry of the 6x6x6 cube or the grey ramp (`index` 16-255). The 16
// entries below depend on the terminal's theme and have no fixed value here.
Color trueColorOfPaletteEntry(std::uint8_t index);

enum Attribute : std::uint8_t {
  AttrNone = 0,
  AttrBold = 1 << 0,
  AttrUnderline = 1 << 1,
  AttrReverse = 1 << 2,
  AttrDim = 1 << 3,
  AttrItalic = 1 << 4,
  // Not a look of its own: marks a focused or selected element's cells. Drawn as their colours say;
  // drawn without colour (withoutColour), it becomes reverse video, so the focus stays visible.
  AttrHighlight = 1 << 5,
};

struct Style {
  Color foreground;
  Color background;
  std::uint8_t attributes = AttrNone;

  Style withForeground(Color c) const { Style s = *this; s.foreground = c; return s; }
  Style withBackground(Color c) const { Style s = *this; s.background = c; return s; }
  friend bool operator==(const Style&, const Style&) = default;
};

// The style as a terminal without colour shows it (the user's NO_COLOR): the terminal's own
// colours, the attributes kept, and a highlight in reverse video.
Style withoutColour(const Style& style);

}  // namespace tui
