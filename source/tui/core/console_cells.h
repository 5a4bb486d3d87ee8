#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tui/core/cell_buffer.h"
#include "tui/core/color.h"

namespace tui {

// Cells for consoles drawn through the console's cell API (WriteConsoleOutputW) instead of
// virtual-terminal sequences: one UTF-16 unit and one attribute word per cell, as in CHAR_INFO.
// The attribute bits are those of the console API; the conversion is portable so it is tested
// anywhere.
namespace console {

// Colour bits of an attribute word: foreground in bits 0-3, background in bits 4-7.
inline constexpr std::uint16_t ForegroundBlue = 0x0001;
inline constexpr std::uint16_t ForegroundGreen = 0x0002;
inline constexpr std::uint16_t ForegroundRed = 0x0004;
inline constexpr std::uint16_t ForegroundIntensity = 0x0008;
// A wide character fills two console cells: the same unit twice, marked as its two halves.
inline constexpr std::uint16_t LeadingByte = 0x0100;
inline constexpr std::uint16_t TrailingByte = 0x0200;
inline constexpr std::uint16_t Underscore = 0x8000;

}  // namespace console

struct ConsoleCell {
  char16_t character = u' ';
  std::uint16_t attributes = 0;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// The console colour (0-15, in the console's order: bit 0 blue, bit 1 green, bit 2 red, bit 3
// bright) nearest to a colour: the 16 standard colours map one to one, palette entries and true
// colours to the nearest of the 16 by their usual RGB values. The default colour has no console
// counterpart of its own and yields `fallback`. Greys map to the four console greys only.
std::uint8_t consoleColor(Color color, std::uint8_t fallback);

// The attribute word for a style. `defaults` is the console's own attribute word, whose colours
// stand for the default colours. A foreground from the palette beyond the 16 or a true colour that
// would land on its background's console colour takes the next nearest, so the text stays
// visible (grey 234 on black: dark grey on black). Reverse swaps the two colours (not every console honours the
// reverse bit), bold brightens the foreground (as consoles without bold fonts show it), underline
// sets the underscore bit; dim and italic have no console form.
std::uint16_t consoleAttributes(const Style& style, std::uint16_t defaults);

// What the right half of a wide character holds. A console expects the character again, marked
// as its trailing half. Wine's console, which draws its buffer on a Unix terminal, prints every
// cell it holds: the character shows twice, and the rest of the row lands two columns on (past the
// right edge, into the next row). There the right half holds a zero-width space, which the
// terminal shows as nothing, so the row stays whole.
enum class WideRightHalf { Repeat, ZeroWidthSpace };

// One console cell per screen cell. Text a console cell cannot hold (a control character, a
// character beyond the 16-bit range, broken UTF-8) shows as U+FFFD, as on the other path.
std::vector<ConsoleCell> toConsoleCells(std::span<const Cell> cells, std::uint16_t defaults,
                                        WideRightHalf rightHalf = WideRightHalf::Repeat);

}  // namespace tui
