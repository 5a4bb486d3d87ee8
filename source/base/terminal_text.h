#pragma once

#include <string>
#include <string_view>

namespace base {

// The text as it may go to a terminal: every control character but line feed and tab (bytes below
// 0x20, 0x7F, and U+0080 to U+009F in UTF-8) shown as "?", so a name made by someone else cannot
// send the terminal escape sequences or move the cursor over earlier lines. All else is unchanged.
std::string terminalSafeText(std::string_view text);

// A name as one line on the screen: every control character, line feed and tab included (bytes
// below 0x20, 0x7F, U+0080 to U+009F), and every byte that is not well-formed UTF-8, becomes the
// replacement mark U+FFFD, the mark the interface's cells show for them. So a path can neither
// look like two lines nor move the cursor, and it reads the same in every place that shows it.
std::string visibleText(std::string_view text);

}  // namespace base
