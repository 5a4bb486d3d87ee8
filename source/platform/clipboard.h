#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Puts text on the system clipboard.
Error writeClipboard(std::string_view text);

// The clipboard's text; the empty text when it holds none or cannot be read.
std::string readClipboard();

}  // namespace platform
