#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/core/color.h"

namespace tui {

// A run of text in one foreground colour.
struct TaggedRun {
  std::string text;
  Color foreground;
};

// Splits text at colour tags such as "[yellow]" or "[#ff0000]"; a tag switches the foreground of
// what follows until the next tag, "[-]" returns to `base`. Brackets that hold no known colour are
// ordinary text. "[name[]" is the escaped form of a tag: it shows "[name]" literally.
std::vector<TaggedRun> parseColorTags(std::string_view text, Color base);

// The colour tag that starts at `pos` (a '['): its colour and its length in bytes. Nothing when the
// brackets hold no colour, or close only after more than a colour name could take.
struct ColorTag {
  Color color;
  std::size_t length = 0;
};
std::optional<ColorTag> colorTagAt(std::string_view text, std::size_t pos, Color base);

// When an escaped tag "[name[]" starts at `pos`: the offset of its inner '[', the one byte that is
// left out when it is shown.
std::optional<std::size_t> escapedTagAt(std::string_view text, std::size_t pos, Color base);

// True when `pos` is the inner '[' of an escaped tag, the byte that is not shown. Needs no state,
// so a display line that starts in the middle of an escaped tag is read the same way.
bool isEscapeBracketAt(std::string_view text, std::size_t pos, Color base);

// Escapes every tag in text that is meant to be shown literally (a path, a log), so that
// "[red]" in it stays "[red]" on screen.
std::string escapeColorTags(std::string_view text);

}  // namespace tui
