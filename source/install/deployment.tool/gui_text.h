#pragma once

#include <memory>
#include <string_view>

#include "tui/widgets/text_view.h"

namespace kvn {

// The six lines of the title banner, block letters with a double-line shadow, each beginning with
// four blanks and padded to the same length.
extern const std::string_view bannerArt;

// The title banner: bordered, no title, colour 234, never wrapped (cut off at the right edge).
std::unique_ptr<tui::TextView> titleText();

// The key bindings panel: bordered, titled "KEYBINDINGS" on the left, five lines of key help.
std::unique_ptr<tui::TextView> keybindsText();

}  // namespace kvn
