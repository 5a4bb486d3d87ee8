#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace platform {

// How far a copy has come. Totals count the regular files of the source tree and their bytes.
struct CopyProgress {
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  std::string currentFile;  // the source file being copied, empty when none
};

// Called on the copying thread when a file starts, at least every 8 MiB within a large file, and
// once at the end of a successful copy (bytesDone == bytesTotal). The caller limits how often it draws.
using CopyProgressHandler = std::function<void(const CopyProgress&)>;

// Copies the tree at `source` into `destination` and returns the first failure (the platform's text,
// naming the operation and the path). Folders are merged into, files overwritten through a temporary
// file and one rename, permission bits carried over, symbolic links recreated, named pipes skipped,
// entries handled in ascending byte order of their names.
base::Error copyTree(const std::string& source, const std::string& destination, const CopyProgressHandler& onProgress = {});

}  // namespace platform
