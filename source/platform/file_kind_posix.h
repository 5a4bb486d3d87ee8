#pragma once

#include <sys/stat.h>

#include "platform/file_status.h"

namespace platform::posix {

// The kind of an entry from its mode: devices and sockets are Other.
inline FileKind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISLNK(mode)) return FileKind::Symlink;
  if (S_ISFIFO(mode)) return FileKind::NamedPipe;
  return FileKind::Other;
}

}  // namespace platform::posix
