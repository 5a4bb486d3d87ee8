#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace platform {

// What a file or folder is on this host, whatever its path: POSIX device and inode, Windows volume
// serial number and file index. Two names of one folder (a link, a bind mount, a second mount of
// the same file system) share it. `known` false where it was not asked for or the file system
// numbers no entries.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool known = false;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind { Folder, Regular, Symlink, NamedPipe, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  // POSIX permission bits (0777 mask). On Windows: 0555 for a read-only entry, 0777 otherwise.
  unsigned permissions = 0;
  std::uint64_t size = 0;  // in bytes, for a regular file
  std::int64_t owner = -1;  // the owner's user id where the system has one (POSIX), else -1
  FileIdentity identity;    // set by the FileSystem steps (see file_system.h), not by queryStatus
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
