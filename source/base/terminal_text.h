#pragma once

#include <string>
#include <string_view>

namespace base {

// The text as it may go to a terminal: every control character but line feed and tab (bytes below
// 0x20, 0x7F, and U+0080 to U+009F in UTF-8) shown as "?", so a name made by someone else cannot
// send the terminal escape sequences or move the cursor over earlier lines. All else is unchanged.
std::string terminalSafeText(std::string_view text);

}  // namespace base

namespace base {

// The text with every control character (line feed and tab included) shown as the replacement mark
// U+FFFD, as the path field shows one, so a name shows on one line and cannot move the cursor.
std::string visibleText(std::string_view text);

}  // namespace base
