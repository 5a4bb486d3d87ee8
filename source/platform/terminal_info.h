#pragma once

#include <optional>
#include <string_view>

namespace platform {

// Whether the terminal that TERM names can move the cursor, as the system's terminal description
// (terminfo) says: it has cursor addressing. Nothing when no description of it is found (the
// caller then takes the common case, a terminal that can). POSIX only.
std::optional<bool> terminalMovesCursor(std::string_view term);

// The same question about a compiled terminal description already read: nothing when the bytes
// are no such description. Portable, for the tests.
std::optional<bool> describedTerminalMovesCursor(std::string_view description);

}  // namespace platform
