#include "tui/screens/terminal_screen.h"

#ifdef _WIN32
#include "tui/screens/windows_console.h"
#else
#include "tui/screens/posix_terminal.h"
#endif

namespace tui {

std::unique_ptr<Screen> makeTerminalScreen() {
#ifdef _WIN32
  return std::make_unique<WindowsConsoleScreen>();
#else
  return std::make_unique<PosixTerminalScreen>();
#endif
}

}  // namespace tui
