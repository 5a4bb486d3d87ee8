#pragma once

#include <memory>

#include "tui/core/screen.h"

namespace tui {

// The real terminal of this platform: the Windows console on Windows, standard input and output
// as a VT terminal elsewhere (the controlling terminal when either is redirected). Nothing is
// changed until open().
std::unique_ptr<Screen> makeTerminalScreen();

}  // namespace tui
