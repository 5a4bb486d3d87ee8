#pragma once

#include <string>

namespace platform {

// The running executable's full path, asked of the operating system; empty when it cannot be had.
std::string executablePath();

}  // namespace platform
