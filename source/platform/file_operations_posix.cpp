// Folders, permission bits and symbolic links for the tree copier. POSIX side; file content is
// put in place by file_copy_posix.cpp.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/system_error_posix.h"

namespace platform::files {

using posix::systemError;

Error makeFolders(const std::string& path, unsigned permissions) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0) return Error::success();
  const int error = errno;
  if (error == ENOENT) {
    const std::string parent = parentFolder(path);
    if (parent != path) {
      if (Error made = makeFolders(parent, permissions); made.failed()) return made;
      if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0) return Error::success();
      return systemError("mkdir", path, errno);
    }
  }
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Error::success();
  }
  return systemError("mkdir", path, error);
}

Error setPermissions(const std::string& path, unsigned permissions) {
  if (::chmod(path.c_str(), static_cast<mode_t>(permissions & 0777u)) != 0) return systemError("chmod", path, errno);
  return Error::success();
}

LinkText readLink(const std::string& path) {
  LinkText link;
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      link.error = systemError("readlink", path, errno);
      return link;
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      link.text.assign(buffer.data(), static_cast<std::size_t>(length));
      return link;
    }
    buffer.resize(buffer.size() * 2);
  }
}

Error makeLink(const std::string& text, const std::string& path) {
  if (::symlink(text.c_str(), path.c_str()) != 0) return systemError("symlink", path, errno);
  return Error::success();
}

}  // namespace platform::files
