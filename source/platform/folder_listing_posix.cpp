/*
 * Lists a folder on POSIX through opendir and readdir, dropping "." and ".." and sorting the rest
 * by name. An entry's kind comes from the type readdir gives, with a status query only when the
 * file system gives none. closedir runs through the handle's deleter on every return.
 */
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/system_error_posix.h"

namespace platform {

namespace {

struct FolderCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

// Types without a case here, such as sockets and devices, map to Other.
FileKind kindOf(const std::string& folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return FileKind::Folder;
    case DT_REG: return FileKind::Regular;
    case DT_LNK: return FileKind::Symlink;
    case DT_FIFO: return FileKind::NamedPipe;
    case DT_UNKNOWN: break;  // some file systems do not say: ask
    default: return FileKind::Other;
  }
  // An entry that cannot be queried keeps the status's default kind, Other.
  return queryStatus(folder + "/" + entry.d_name, FollowLinks::No).status.kind;
}

}  // namespace

ListResult listFolder(const std::string& path) {
  ListResult result;
  FolderHandle folder(::opendir(path.c_str()));
  if (!folder) {
    result.error = posix::systemError("open", path, errno);
    return result;
  }
  while (true) {
    // readdir returns null both at the end and on failure, and only a reset errno tells the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) {
        result.error = posix::systemError("readdir", path, errno);
        // A failed read yields the error and no entries, never a partial list.
        result.entries.clear();
        return result;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    result.entries.push_back({std::string(name), kindOf(path, *entry)});
  }
  std::sort(result.entries.begin(), result.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return result;
}

bool canOpenFolder(const std::string& path) { return FolderHandle(::opendir(path.c_str())) != nullptr; }

std::vector<RootEntry> probeRoots() { return {RootEntry{"/", "/"}}; }

}  // namespace platform
