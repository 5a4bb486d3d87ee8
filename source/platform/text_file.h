#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Opens write-only, creating (permission 0600) and appending, writes `text` with one write and
// closes again. A failure to close is ignored.
base::Error appendToFile(const std::string& path, std::string_view text);

struct ReadResult {
  base::Error error;          // the platform's text; content is empty then
  std::string content;  // the bytes unchanged
};

ReadResult readWholeFile(const std::string& path);

}  // namespace platform
