#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error_posix.h"
#include "platform/text_file.h"

namespace platform {

namespace {

// Writes all of `text`, going on after short writes. When a write fails part-way (a full disk, a file
// size limit), the file is cut back to where this entry began: a half entry left behind would have
// the next entry glued onto it. Returns the errno of the failure, or 0.
int appendWhole(int file, std::string_view text) {
  off_t entryStart = -1;
  while (!text.empty()) {
    const ssize_t written = ::write(file, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      // Appends land at the end, so the entry began this many bytes before the current offset.
      if (entryStart >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(file, entryStart);  // nothing more to do if it fails
      }
      return error;
    }
    if (entryStart < 0) entryStart = ::lseek(file, 0, SEEK_CUR) - written;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

base::Error appendToFile(const std::string& path, std::string_view text) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return posix::systemError("open", path, errno);
  base::Error result;
  if (const int error = appendWhole(file, text); error != 0) result = posix::systemError("write", path, error);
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
