#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path.h"
#include "base/pattern.h"

namespace platform {

struct GlobResult {
  base::Error error;                       // only a malformed pattern fails; unreadable folders match nothing
  std::vector<std::string> matches;  // ascending order of names
};

// Resolves a whole path taken as a pattern against the file system, level by level. A path without
// wildcards matches itself when its status (not following a final link) can be queried.
GlobResult globPath(std::string_view pattern, base::PathStyle style = base::nativePathStyle());

}  // namespace platform
