#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "platform/path.h"
#include "platform/system_error_posix.h"

namespace platform::files {

namespace {

using posix::systemError;

// Closes a descriptor when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Closes now and reports the result.
  int close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

// Copies the rest of `in` into `out`. copy_file_range lets the kernel move the bytes (or share them
// on file systems that can); read/write serves where it cannot.
Error copyContent(int in, int out, const std::string& source, const std::string& destination) {
#if defined(__linux__)
  while (true) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (copied == 0) return Error::success();
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // Not possible here (another file system, an old kernel) or a real failure: read/write goes on
    // from where the kernel left the offsets and names the failing side if there is one.
    break;
  }
#endif
  std::vector<char> buffer(std::size_t{256} << 10);
  while (true) {
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return systemError("read", source, errno);
    }
    if (count == 0) return Error::success();
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
      const ssize_t written = ::write(out, buffer.data() + done, static_cast<std::size_t>(count) - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        return systemError("write", destination, errno);
      }
      done += static_cast<std::size_t>(written);
    }
  }
}

// Follows a chain of symbolic links to the path that finally names a file (which may not exist yet).
std::string finalTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const LinkText link = readLink(path);
    if (link.error.failed()) return path;
    path = (!link.text.empty() && link.text.front() == '/') ? link.text
                                                             : joinPath(parentFolder(path), link.text);
  }
  return path;  // a loop: opening it reports the failure
}

// A new, empty temporary file beside `destination`, readable and writable by the owner only.
int createTemporaryFile(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  while (true) {
    name = joinPath(folder, ".kvn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
}

}  // namespace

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

Error copyFile(const std::string& source, const std::string& destination) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return systemError("open", source, errno);
  struct stat sourceInfo {};
  if (::fstat(in.get(), &sourceInfo) != 0) return systemError("stat", source, errno);

  // Probe an existing destination: what cannot be opened for writing ends the run untouched.
  const std::string target = finalTarget(destination);
  struct stat targetInfo {};
  if (::lstat(target.c_str(), &targetInfo) == 0) {
    // Non-blocking, so a named pipe without a reader fails instead of waiting.
    Descriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!probe.valid()) return systemError("open", destination, errno);
  } else if (errno != ENOENT) {
    return systemError("open", destination, errno);
  }

  std::string temporary;
  Descriptor out(createTemporaryFile(parentFolder(target), temporary));
  if (!out.valid()) return systemError("open", destination, errno);
  Error result = copyContent(in.get(), out.get(), source, destination);
  if (result.ok() && ::fchmod(out.get(), sourceInfo.st_mode & 0777) != 0) result = systemError("chmod", destination, errno);
  if (out.close() != 0 && result.ok()) result = systemError("close", destination, errno);
  if (result.ok() && ::rename(temporary.c_str(), target.c_str()) != 0) result = systemError("rename", destination, errno);
  if (result.failed()) ::unlink(temporary.c_str());
  return result;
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
