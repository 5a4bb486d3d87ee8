/*
 * Reads the two environment conventions the real screens honour: a non-empty NO_COLOR, and a TERM
 * naming a terminal without cursor movement.
 */
#include "tui/screens/terminal_conventions.h"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include "platform/terminal_info.h"
#endif

namespace tui {

bool noColourRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

base::Error refuseTerminalThatCannotMoveTheCursor(const char* term) {
  // An unset TERM never refuses.
  if (term == nullptr) return base::Error::success();
  const std::string_view name = term;
  // Only "dumb" or a "dumb-" prefix matches, so "dumbterm" passes here.
  bool moves = !(name == "dumb" || name.starts_with("dumb-"));
#ifndef _WIN32
  if (moves) moves = platform::terminalMovesCursor(name).value_or(true);
#endif
  if (moves) return base::Error::success();
  return base::Error::failure("the terminal named by TERM=" + std::string(name) + " cannot move the cursor");
}

}  // namespace tui
