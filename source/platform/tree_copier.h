#pragma once

#include <string>

#include "base/error.h"

namespace platform {

// Copies the tree at `source` into `destination` and returns the first failure (the platform's text,
// naming the operation and the path). Folders are merged into, files overwritten through a temporary
// file and one rename, permission bits carried over, symbolic links recreated, named pipes skipped,
// entries handled in ascending byte order of their names.
Error copyTree(const std::string& source, const std::string& destination);

}  // namespace platform
