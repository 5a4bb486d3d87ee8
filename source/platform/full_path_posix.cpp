#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/full_path.h"
#include "platform/full_path_host.h"
#include "base/path.h"

namespace platform {

std::string fullPath(const std::string& path) { return base::cleanPath(path); }

namespace host {

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return base::cleanPath(path);
  char buffer[PATH_MAX];
  const std::string current = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
  return base::joinPath(current, path);
}

std::string finalPathOfExisting(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string found(resolved);
  std::free(resolved);
  return found;
}

std::optional<EntryIdentity> identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace host

}  // namespace platform
