#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Puts text on the system clipboard. On POSIX that is the clipboard tool of each session that is
// present (desktop, tmux); the terminal's own clipboard is written by the screen, not here.
// Returns within about a second, whatever the tools do.
base::Error writeClipboard(std::string_view text);

// The most of the clipboard's text that is read: a longer text comes back cut to this length, so a
// huge clipboard costs no more than this (no text the interface takes is nearly that long).
inline constexpr std::size_t clipboardMostRead = std::size_t{1} << 20;

// The clipboard's text (at most clipboardMostRead bytes); the empty text when it holds none or
// cannot be read. Returns within about a second, whatever the tools do.
std::string readClipboard();

}  // namespace platform
