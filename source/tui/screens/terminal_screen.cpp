#include "tui/screens/terminal_screen.h"

#ifdef _WIN32
#include "tui/screens/windows_console.h"
#else
#include <unistd.h>

#include <cstdlib>

#include "tui/screens/posix_terminal.h"
#include "tui/screens/terminal_conventions.h"
#endif

namespace tui {

std::unique_ptr<Screen> makeTerminalScreen() {
#ifdef _WIN32
  return std::make_unique<WindowsConsoleScreen>();
#else
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return std::make_unique<PosixTerminalScreen>();
  // Redirected standard streams (a script's "< /dev/null"): the interface uses the terminal the
  // user sits at.
  return PosixTerminalScreen::onControllingTerminal();
#endif
}

base::Error refuseTerminalBeforeOpening() {
#ifdef _WIN32
  return base::Error::success();
#else
  return refuseTerminalThatCannotMoveTheCursor(std::getenv("TERM"));
#endif
}

}  // namespace tui
