#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_status.h"

namespace platform {

struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::Other;  // of the entry itself; a link is not followed
};

struct ListResult {
  base::Error error;                      // the platform's text, naming the operation and the path
  std::vector<FolderEntry> entries; // sorted by name in ascending byte order
};

ListResult listFolder(const std::string& path);

// True when the folder can be opened for reading right now (used to probe drive roots).
bool canOpenFolder(const std::string& path);

struct RootEntry {
  std::string text;  // what a tree shows: "C" on Windows, "/" on POSIX
  std::string path;  // "C:\" on Windows, "/" on POSIX
};

// The roots of the machine's file tree: on Windows every drive A to Z whose root opens now, in
// alphabetical order; on POSIX the one root "/".
std::vector<RootEntry> probeRoots();

}  // namespace platform
