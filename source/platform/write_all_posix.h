#pragma once

#include <string_view>

namespace platform::posix {

// Writes all of `bytes` to `descriptor`, going on after short writes and interruptions. False (with
// errno set) when a write fails or takes nothing (then EIO).
bool writeAll(int descriptor, std::string_view bytes);

}  // namespace platform::posix
