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
// ordinary text.
std::vector<TaggedRun> parseColorTags(std::string_view text, Color base);

// The colour tag that starts at `pos` (a '['): its colour and its length in bytes. Nothing when the
// brackets hold no colour, or close only after more than a colour name could take.
struct ColorTag {
  Color color;
  std::size_t length = 0;
};
std::optional<ColorTag> colorTagAt(std::string_view text, std::size_t pos, Color base);

}  // namespace tui
