#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error_posix.h"
#include "platform/text_file.h"
#include "platform/write_all_posix.h"

namespace platform {

Error appendToFile(const std::string& path, std::string_view text) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return posix::systemError("open", path, errno);
  Error result;
  // One write places the whole entry at the end; a short write (a full disk) goes on with the rest.
  if (!posix::writeAll(file, text)) result = posix::systemError("write", path, errno);
  ::close(file);  // a failure to close is not reported
  return result;
}

ReadResult readWholeFile(const std::string& path) {
  ReadResult result;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    result.error = posix::systemError("open", path, errno);
    return result;
  }
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(file, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      result.error = posix::systemError("read", path, errno);
      result.content.clear();
      break;
    }
    if (count == 0) break;
    result.content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(file);
  return result;
}

}  // namespace platform
