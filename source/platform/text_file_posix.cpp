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

// Opens for appending. A link there is followed, but as root only a link root or this user made: a
// log or trace named by a link that another user put there (in a folder that user may write) would
// let that user choose which file root appends to. Never waits: a named pipe with no reader fails at
// once, and one whose reader does not read fails the write that would fill it. Returns the
// descriptor, or -1 with `refused` set to the failure.
int openForAppend(const std::string& path, base::Error& refused) {
  constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int file = ::open(path.c_str(), flags | O_NOFOLLOW, 0600);
  if (file >= 0 || errno != ELOOP) {
    if (file < 0) refused = posix::systemError("open", path, errno);
    return file;
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    refused = posix::systemError("open", path, errno);
    return -1;
  }
  const uid_t user = ::geteuid();
  const auto foreign = [&](const struct stat& entry) {
    return user == 0 && entry.st_uid != 0 && entry.st_uid != user;
  };
  if (foreign(link)) {
    refused = base::Error::failure("open " + path + ": a link that another user owns is never followed by root");
    return -1;
  }
  file = ::open(path.c_str(), flags, 0600);
  if (file < 0) {
    refused = posix::systemError("open", path, errno);
    return -1;
  }
  // The link looked at must be the one followed: one put in its place meanwhile is refused.
  struct stat again {};
  if (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev) {
    ::close(file);
    refused = base::Error::failure("open " + path + ": the link changed while it was opened");
    return -1;
  }
  return file;
}

}  // namespace

base::Error appendToFile(const std::string& path, std::string_view text, std::chrono::milliseconds lockWait) {
  base::Error refused;
  const int file = openForAppend(path, refused);
  if (file < 0) return refused;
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
  // Opened without waiting for a named pipe's writer; only a regular file is read, so a device or a
  // pipe in its place neither blocks nor fills memory without end.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    result.error = posix::systemError("open", path, errno);
    return result;
  }
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.error = S_ISDIR(info.st_mode) ? posix::systemError("read", path, EISDIR)
                                         : base::Error::failure("read " + path + ": not a regular file");
    ::close(file);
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
