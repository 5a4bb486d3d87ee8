#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace platform {

enum class FileKind { Folder, Regular, Symlink, NamedPipe, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  // POSIX permission bits (0777 mask). On Windows: 0555 for a read-only entry, 0777 otherwise.
  unsigned permissions = 0;
  std::uint64_t size = 0;  // in bytes, for a regular file
  std::int64_t owner = -1;  // the owner's user id where the system has one (POSIX), else -1
};

struct StatusResult {
  base::Error error;            // ok() when status is valid
  bool missing = false;   // the failure is the platform's "does not exist" (file, path, network path)
  FileStatus status;
};

enum class FollowLinks { Yes, No };

// An empty path counts as missing.
StatusResult queryStatus(const std::string& path, FollowLinks follow);

}  // namespace platform
