#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/system_error_posix.h"
#include "platform/text_file.h"

namespace platform {

namespace {

constexpr std::chrono::milliseconds lockPoll{10};

enum class Locked { Yes, Busy, Unsupported };

// Takes the file's lock, looking again every lockPoll while another process holds it.
Locked lockFile(int file, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Locked::Unsupported;  // a file system that keeps no locks
    if (std::chrono::steady_clock::now() >= deadline) return Locked::Busy;
    std::this_thread::sleep_for(lockPoll);
  }
  return Locked::Yes;
}

// Writes all of `text`, going on after short writes. Returns the errno of a failure, or 0.
int writeWhole(int file, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(file, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written == 0 ? ENOSPC : errno;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

base::Error appendToFile(const std::string& path, std::string_view text, std::chrono::milliseconds lockWait) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return posix::systemError("open", path, errno);
  const Locked locked = lockFile(file, lockWait);
  if (locked == Locked::Busy) {
    ::close(file);
    return base::Error::failure("write " + path + ": another process holds the file; nothing was written");
  }
  // Under the lock the end is where this entry begins: nobody else appends until it is closed.
  struct stat before {};
  const bool known = locked == Locked::Yes && ::fstat(file, &before) == 0;
  base::Error result;
  if (const int error = writeWhole(file, text); error != 0) {
    result = posix::systemError("write", path, error);
    // A half entry would have the next entry glued onto it; only what this append wrote goes.
    struct stat after {};
    if (known && ::fstat(file, &after) == 0 && after.st_size > before.st_size) {
      [[maybe_unused]] const int cut = ::ftruncate(file, before.st_size);  // nothing more to do if it fails
    }
  }
  ::close(file);  // gives the lock back; a failure to close is not reported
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
