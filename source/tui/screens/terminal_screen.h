#pragma once

#include <memory>

#include "base/error.h"
#include "tui/core/screen.h"

namespace tui {

// The real terminal of this platform: the Windows console on Windows, standard input and output
// as a VT terminal elsewhere (the controlling terminal when either is redirected). Nothing is
// changed until open().
std::unique_ptr<Screen> makeTerminalScreen();

// What can be known of that terminal before anything is asked of the user: a POSIX terminal that
// TERM names as one that cannot move the cursor is refused (as open() would refuse it); the Windows
// console is only known once it is opened.
base::Error refuseTerminalBeforeOpening();

}  // namespace tui
