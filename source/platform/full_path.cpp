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
      return rest.empty() ? found : base::joinPath(found, rest);
    }
    const std::string parent = base::parentFolder(existing);
    if (parent == existing) return absolute;
    rest = rest.empty() ? base::baseName(existing) : base::joinPath(base::baseName(existing), rest);
    existing = parent;
  }
}

namespace {

// An identity that tells entries apart. Some file systems (network shares among them) give every
// entry the number 0: that tells nothing, and would make every folder there look the same.
std::optional<host::EntryIdentity> distinctIdentityOf(const std::string& path) {
  std::optional<host::EntryIdentity> identity = host::identityOf(path);
  if (identity && identity->number == 0) return std::nullopt;
  return identity;
}

}  // namespace

bool isSameFolderOrInside(const std::string& path, const std::string& folder) {
  const std::optional<host::EntryIdentity> wanted = distinctIdentityOf(folder);
  if (!wanted) return false;
  // Links resolved first, so the names walked up are the folders that really hold the path.
  for (std::string at = resolvedPath(path);;) {
    if (distinctIdentityOf(at) == wanted) return true;
    const std::string parent = base::parentFolder(at);
    if (parent == at) return false;
    at = parent;
  }
}

}  // namespace platform
