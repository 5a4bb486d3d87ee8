#include "platform/full_path.h"

#include "platform/full_path_host.h"
#include "base/path.h"

namespace platform {

std::string resolvedPath(const std::string& path) {
  const std::string absolute = host::absolutePath(path);
  std::string existing = absolute;
  std::string rest;
  for (;;) {
    if (const std::string found = host::finalPathOfExisting(existing); !found.empty()) {
      return rest.empty() ? found : joinPath(found, rest);
    }
    const std::string parent = parentFolder(existing);
    if (parent == existing) return absolute;
    rest = rest.empty() ? baseName(existing) : joinPath(baseName(existing), rest);
    existing = parent;
  }
}

bool isSameFolderOrInside(const std::string& path, const std::string& folder) {
  const std::optional<host::EntryIdentity> wanted = host::identityOf(folder);
  if (!wanted) return false;
  // Links resolved first, so the names walked up are the folders that really hold the path.
  for (std::string at = resolvedPath(path);;) {
    if (host::identityOf(at) == wanted) return true;
    const std::string parent = parentFolder(at);
    if (parent == at) return false;
    at = parent;
  }
}

}  // namespace platform
