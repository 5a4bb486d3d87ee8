#pragma once

#include <string_view>

#include "base/error.h"

namespace tui {

// Conventions users set on purpose in the environment, honoured by the real terminal screens.
// Nothing else in the environment changes how the interface draws.

// NO_COLOR set to a value that is not empty (the convention's own rule): draw without colour.
bool noColourRequested();

// Refuses a terminal that cannot show a full-screen interface, named by TERM (`term`; none when
// unset): "dumb" and its variants ("dumb-emacs-ansi"), and any terminal whose description says it
// cannot move the cursor. A terminal without a description is taken to be one that can.
base::Error refuseTerminalThatCannotMoveTheCursor(const char* term);

}  // namespace tui
