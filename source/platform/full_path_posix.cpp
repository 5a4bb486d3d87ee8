#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <vector>
#include <cstdlib>

#include "platform/full_path.h"
#include "platform/full_path_host.h"
#include "base/path.h"

namespace platform {

namespace {

constexpr int linkHops = 40;

std::string currentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

}  // namespace

// Walked element by element as the system walks it: a link is replaced by its text before the
// elements after it are looked at, so "link/.." is the folder that holds what the link names, not
// the folder that holds the link. Once an element is missing the rest is only cleaned.
std::string fullPath(const std::string& path) {
  if (path.empty()) return path;
  std::string resolved = path.front() == '/' ? std::string("/") : currentFolder();
  std::deque<std::string> left = base::posixElements(path);
  bool walking = true;
  int hops = 0;
  while (!left.empty()) {
    const std::string element = std::move(left.front());
    left.pop_front();
    if (element == ".") continue;
    if (element == "..") {
      resolved = base::parentFolder(resolved);
      continue;
    }
    const std::string next = base::joinPath(resolved, element);
    struct stat info {};
    walking = walking && ::lstat(next.c_str(), &info) == 0;
    if (!walking || !S_ISLNK(info.st_mode) || ++hops > linkHops) {
      resolved = next;
      continue;
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(next.c_str(), text.data(), text.size() - 1);
    if (length <= 0) {
      resolved = next;
      continue;
    }
    const std::string target(text.data(), static_cast<std::size_t>(length));
    if (target.front() == '/') resolved = "/";
    std::deque<std::string> inserted = base::posixElements(target);
    left.insert(left.begin(), inserted.begin(), inserted.end());
  }
  return resolved;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return currentFolder() + "/" + path;
}

namespace host {

std::string absolutePath(const std::string& path) { return fullPath(path); }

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
