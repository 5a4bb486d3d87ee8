#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Puts text on the system clipboard. On POSIX that is the clipboard tool of each session that is
// present (desktop, tmux); the terminal's own clipboard is written by the screen, not here.
// Returns within about a second, whatever the tools do.
base::Error writeClipboard(std::string_view text);

// The clipboard's text; the empty text when it holds none or cannot be read. Returns within about
// a second, whatever the tools do.
std::string readClipboard();

}  // namespace platform
