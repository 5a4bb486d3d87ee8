#pragma once

// Turning Win32 error codes into the platform's error values. Windows-only.

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform::windows {

// The system's own text for an error code, in English where the system has it, without the line
// end FormatMessage appends.
std::string systemMessage(unsigned long code);

// "<operation> <path>: <system message>", the form every failed file operation reports.
base::Error systemError(std::string_view operation, std::string_view path, unsigned long code);

// The codes that mean "does not exist": a missing file, folder, drive, network path or share.
bool isMissingError(unsigned long code);

}  // namespace platform::windows
