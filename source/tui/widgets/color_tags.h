#pragma once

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

}  // namespace tui
