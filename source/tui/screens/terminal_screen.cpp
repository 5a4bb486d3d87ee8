#include "terminal_screen.h"

#ifdef _WIN32
#include "windows_console.h"
#else
#include "posix_terminal.h"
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
