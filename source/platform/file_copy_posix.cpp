// Putting a payload file's content in place without ever leaving a partial file. POSIX side.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/system_error_posix.h"
#include "platform/write_all_posix.h"

namespace platform::files {

namespace {

using posix::systemError;

// Closes a descriptor when it goes out of scope, unless close() did so before.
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
    if (!posix::writeAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      return systemError("write", destination, errno);
    }
  }
}

// Where the content goes: the path that finally names a file once symbolic links are followed
// (which may not exist yet), and whether something stands there.
struct Target {
  std::string path;
  bool exists = false;
  int error = 0;  // of the status query, other than a missing entry
};

Target finalTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      return errno == ENOENT ? Target{path, false, 0} : Target{path, false, errno};
    }
    if (!S_ISLNK(info.st_mode)) return Target{path, true, 0};
    const LinkText link = readLink(path);
    if (link.error.failed()) return Target{path, true, 0};
    path = (!link.text.empty() && link.text.front() == '/') ? link.text : joinPath(parentFolder(path), link.text);
  }
  return Target{path, true, 0};  // a loop: opening it reports the failure
}

mode_t processMask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// Makes the written file's bits exactly the source's, whatever the process's mask took away.
Error matchBits(int out, mode_t bits, bool createdWithBits, const std::string& destination) {
  if (createdWithBits && (bits & ~processMask()) == bits) return Error::success();
  if (::fchmod(out, bits) != 0) return systemError("chmod", destination, errno);
  return Error::success();
}

// Opens `target` for writing and closes it again: a folder, a read-only file or a named pipe
// without a reader fails here, before anything of the destination changes.
Error probeForWriting(const std::string& target, const std::string& destination) {
  // Non-blocking, so a named pipe without a reader fails instead of waiting.
  Descriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!probe.valid()) return systemError("open", destination, errno);
  return Error::success();
}

// Makes a temporary file in `folder` under a free name with `create`, trying further names while
// it answers EEXIST. False (errno set) when it fails otherwise.
template <typename Create>
bool createTemporary(const std::string& folder, Create create, std::string& name) {
  static const std::string process = std::to_string(::getpid());
  static unsigned counter = 0;
  while (true) {
    name = joinPath(folder, ".kvn-" + process + "-" + std::to_string(counter++) + ".tmp");
    if (create(name)) return true;
    if (errno != EEXIST) return false;
  }
}

#if defined(O_TMPFILE)
// The content goes to an unnamed file in the destination's folder, which then appears under its
// name, complete, in one step: a link for a new file, a link to a temporary name and one rename
// for an existing one. `fallBack` says this road is closed here (no support in the file system, no
// /proc, a destination linked into another folder): nothing visible happened and `in` is rewound.
Error writeUnnamedFile(int in, mode_t bits, const std::string& source, const std::string& destination,
                       bool& fallBack) {
  const auto closed = [&](int error) {
    fallBack = ::lseek(in, 0, SEEK_SET) == 0;
    return systemError("open", destination, error);
  };
  fallBack = false;
  const std::string folder = parentFolder(destination);
  Descriptor out(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, bits));
  if (!out.valid()) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return closed(errno);
    return systemError("open", destination, errno);
  }
  if (Error copied = copyContent(in, out.get(), source, destination); copied.failed()) return copied;
  if (Error matched = matchBits(out.get(), bits, true, destination); matched.failed()) return matched;

  // Linking the descriptor itself needs a privilege; everyone may link it by its name under /proc.
  static bool linkByDescriptor = true;
  const std::string handle = "/proc/self/fd/" + std::to_string(out.get());
  const auto linkAs = [&](const std::string& name) {
    if (linkByDescriptor) {
      if (::linkat(out.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT && errno != EPERM) return false;
      linkByDescriptor = false;
    }
    return ::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  std::string placed = destination;
  if (!linkAs(destination)) {
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return closed(errno);
    if (errno != EEXIST) return systemError("link", destination, errno);
    // Something stands there already: it must take writing, and is replaced by one rename.
    const Target target = finalTarget(destination);
    if (target.error != 0) return systemError("open", destination, target.error);
    if (target.exists) {
      if (Error probed = probeForWriting(target.path, destination); probed.failed()) return probed;
    }
    if (parentFolder(target.path) != folder) return closed(EXDEV);
    if (!target.exists) {
      if (!linkAs(target.path)) return systemError("link", destination, errno);
    } else {
      std::string temporary;
      if (!createTemporary(folder, linkAs, temporary)) return systemError("link", destination, errno);
      if (::rename(temporary.c_str(), target.path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemError("rename", destination, error);
      }
    }
    placed = target.path;
  }
  if (out.close() != 0) {
    const int error = errno;
    ::unlink(placed.c_str());  // its content may not be whole
    return systemError("close", destination, error);
  }
  return Error::success();
}
#endif

// The content goes to a named temporary file beside the destination, which one rename puts in place.
Error writeThroughTemporaryFile(int in, mode_t bits, const std::string& source, const std::string& destination) {
  const Target target = finalTarget(destination);
  if (target.error != 0) return systemError("open", destination, target.error);
  if (target.exists) {
    if (Error probed = probeForWriting(target.path, destination); probed.failed()) return probed;
  }
  int descriptor = -1;
  std::string temporary;
  const auto create = [&](const std::string& name) {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return descriptor >= 0;
  };
  if (!createTemporary(parentFolder(target.path), create, temporary)) return systemError("open", destination, errno);
  Descriptor out(descriptor);
  Error result = copyContent(in, out.get(), source, destination);
  if (result.ok()) result = matchBits(out.get(), bits, false, destination);
  if (out.close() != 0 && result.ok()) result = systemError("close", destination, errno);
  if (result.ok() && ::rename(temporary.c_str(), target.path.c_str()) != 0) {
    result = systemError("rename", destination, errno);
  }
  if (result.failed()) ::unlink(temporary.c_str());
  return result;
}

}  // namespace

Error copyFile(const std::string& source, const std::string& destination) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return systemError("open", source, errno);
  struct stat sourceInfo {};
  if (::fstat(in.get(), &sourceInfo) != 0) return systemError("stat", source, errno);
  const mode_t bits = sourceInfo.st_mode & 0777;
#if defined(O_TMPFILE)
  bool fallBack = false;
  Error written = writeUnnamedFile(in.get(), bits, source, destination, fallBack);
  if (!fallBack) return written;
#endif
  return writeThroughTemporaryFile(in.get(), bits, source, destination);
}

}  // namespace platform::files
