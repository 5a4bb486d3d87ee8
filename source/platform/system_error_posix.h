#pragma once

// Turning errno values into the platform's error values. POSIX-only.

#include <string_view>

#include "base/error.h"

namespace platform::posix {

// "<operation> <path>: <system message>", the form every failed file operation reports.
base::Error systemError(std::string_view operation, std::string_view path, int errorNumber);

// The codes that mean "does not exist": a missing entry, or a path through something that is not a folder.
bool isMissingError(int errorNumber);

}  // namespace platform::posix
