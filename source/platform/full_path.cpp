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

}  // namespace platform
