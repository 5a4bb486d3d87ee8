// Writing a payload file's content beside its destination and putting it in place. POSIX side.
// Root and other users take the same road: a named temporary file, one rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/system_error_posix.h"
#include "platform/write_all_posix.h"

namespace platform::files {

namespace {

using posix::systemError;

constexpr std::size_t chunkSize = std::size_t{1} << 20;
// The kernel moves bytes without a trip through this process, so it takes bigger steps: fewer calls,
// while a stop request is still seen within a few milliseconds.
constexpr std::size_t kernelChunkSize = std::size_t{8} << 20;
// Read and written at a time from a file that reports no length.
constexpr std::size_t unknownLengthChunk = std::size_t{64} << 10;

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
  void reset(int descriptor) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }
  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }
  // Closes now and reports the result.
  int close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

base::Error stoppedError(const std::string& destination) { return systemError("write", destination, EINTR); }

// Copies `in` into `out` in chunks, telling `onChunk` after each. copy_file_range lets the kernel
// move the bytes (or share them on file systems that can); read/write serves where it cannot.
// `size` is the source's length when it was opened: once that many bytes are across the copy ends
// without one more call to find the end, which for a payload of small files is a call in four. A
// file that reports no length (as some kernel files do) is read until its end.
base::Error copyContent(int in, int out, std::uint64_t size, const std::string& source, const std::string& destination,
                  const ChunkHandler& onChunk) {
  std::uint64_t done = 0;
  const auto complete = [&] { return size > 0 && done >= size; };
#if defined(__linux__)
  while (!complete()) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kernelChunkSize, 0);
    if (copied == 0) return base::Error::success();
    if (copied > 0) {
      done += static_cast<std::uint64_t>(copied);
      if (!onChunk(static_cast<std::uint64_t>(copied))) return stoppedError(destination);
      continue;
    }
    if (errno == EINTR) continue;
    // Not possible here (another file system, an old kernel) or a real failure: read/write goes on
    // from where the kernel left the offsets and names the failing side if there is one.
    break;
  }
  if (complete()) return base::Error::success();
#endif
  // Sized to the file, so a payload of small files costs no large buffer each, and left unfilled.
  const std::size_t length =
      size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(size, chunkSize)) : unknownLengthChunk;
  const auto buffer = std::make_unique_for_overwrite<char[]>(length);
  while (!complete()) {
    const ssize_t count = ::read(in, buffer.get(), length);
    if (count < 0) {
      if (errno == EINTR) continue;
      return systemError("read", source, errno);
    }
    if (count == 0) return base::Error::success();
    if (!posix::writeAll(out, std::string_view(buffer.get(), static_cast<std::size_t>(count)))) {
      return systemError("write", destination, errno);
    }
    done += static_cast<std::uint64_t>(count);
    if (!onChunk(static_cast<std::uint64_t>(count))) return stoppedError(destination);
  }
  return base::Error::success();
}

mode_t processMask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// Opens the payload file and takes its permission bits.
struct OpenSource {
  base::Error error;
  int descriptor = -1;
  mode_t bits = 0;
  std::uint64_t size = 0;
};
OpenSource openSource(const std::string& source) {
  OpenSource opened;
  opened.descriptor = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened.descriptor < 0) {
    opened.error = systemError("open", source, errno);
    return opened;
  }
  struct stat info {};
  if (::fstat(opened.descriptor, &info) != 0) {
    opened.error = systemError("stat", source, errno);
  } else if (!S_ISREG(info.st_mode)) {
    opened.error = systemError("read", source, EISDIR);
  }
  opened.bits = info.st_mode & 0777;
  opened.size = static_cast<std::uint64_t>(info.st_size);
  return opened;
}

// Opens the existing destination for writing without following a link or waiting on a pipe, and
// makes sure it is a regular file. `info` receives its status.
base::Error openExisting(const std::string& destination, Descriptor& out, struct stat& info) {
  Descriptor opened(::open(destination.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) return systemError("open", destination, errno);
  if (::fstat(opened.get(), &info) != 0) return systemError("stat", destination, errno);
  if (!S_ISREG(info.st_mode)) {
    return base::Error::failure("replace " + destination + ": a device, named pipe or socket is never replaced");
  }
  out.reset(opened.release());
  return base::Error::success();
}

// Makes a new temporary file beside `destination`, trying further names while one is taken.
int createTemporary(const std::string& destination, mode_t bits, std::string& name) {
  const std::string folder = base::parentFolder(destination);
  while (true) {
    name = temporaryName(folder);
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
}

bool cannotCreateIn(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Fills the new file `out` (at `written`) from `in`, gives it `bits` and, when `owner` is given, that
// file's owner and group wherever the process may set them, and closes it. On a failure the new
// file is removed.
base::Error fillNewFile(int in, std::uint64_t size, Descriptor& out, mode_t bits, const struct stat* owner,
                  const std::string& source, const std::string& destination, const std::string& written,
                  const ChunkHandler& onChunk) {
  base::Error result = copyContent(in, out.get(), size, source, destination, onChunk);
  if (result.ok() && owner != nullptr && (owner->st_uid != ::geteuid() || owner->st_gid != ::getegid())) {
    // Elsewhere the file becomes the writer's, as it must.
    if (::fchown(out.get(), owner->st_uid, owner->st_gid) != 0 && errno != EPERM) {
      result = systemError("chown", destination, errno);
    }
  }
  if (result.ok() && (bits & ~processMask()) != bits) {
    if (::fchmod(out.get(), bits) != 0) result = systemError("chmod", destination, errno);
  }
  if (out.close() != 0 && result.ok()) result = systemError("close", destination, errno);
  if (result.failed()) ::unlink(written.c_str());
  return result;
}

}  // namespace

StagedFile stageFile(const std::string& source, const std::string& destination, bool replacing,
                     const ChunkHandler& onChunk) {
  StagedFile staged;
  const OpenSource opened = openSource(source);
  Descriptor in(opened.descriptor);
  if (opened.error.failed()) {
    staged.error = opened.error;
    return staged;
  }
  struct stat existing {};
  if (replacing) {
    // It must take writing, as the file it stands for would have to.
    Descriptor probe(-1);
    if (base::Error probed = openExisting(destination, probe, existing); probed.failed()) {
      staged.error = probed;
      return staged;
    }
  }
  Descriptor out(createTemporary(destination, opened.bits, staged.temporary));
  if (!out.valid()) {
    const int error = errno;
    staged.temporary.clear();
    if (replacing && cannotCreateIn(error)) {
      staged.inPlace = true;  // the folder refuses new files, the file itself takes writing
      return staged;
    }
    staged.error = systemError("create a file in", base::parentFolder(destination), error);
    return staged;
  }
  staged.error = fillNewFile(in.get(), opened.size, out, opened.bits, replacing ? &existing : nullptr, source,
                             destination, staged.temporary, onChunk);
  if (staged.error.failed()) staged.temporary.clear();
  return staged;
}

base::Error writeNewFile(const std::string& source, const std::string& path, const ChunkHandler& onChunk) {
  const OpenSource opened = openSource(source);
  Descriptor in(opened.descriptor);
  if (opened.error.failed()) return opened.error;
  Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, opened.bits));
  if (!out.valid()) return systemError("open", path, errno);
  return fillNewFile(in.get(), opened.size, out, opened.bits, nullptr, source, path, path, onChunk);
}

base::Error placeFile(const std::string& temporary, const std::string& destination, bool replacing, std::string& kept) {
  kept.clear();
  bool movedAside = false;
  if (replacing) {
    // A second name for the old file keeps it for putting back; the destination never goes missing.
    const std::string folder = base::parentFolder(destination);
    while (true) {
      kept = temporaryName(folder);
      if (::link(destination.c_str(), kept.c_str()) == 0) break;
      if (errno == EEXIST) continue;
      // A file system without hard links, or a file this user may not link: move it aside instead.
      if (::rename(destination.c_str(), kept.c_str()) != 0) {
        const int error = errno;
        kept.clear();
        return systemError("rename", destination, error);
      }
      movedAside = true;
      break;
    }
  }
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    const int error = errno;
    if (movedAside) {
      ::rename(kept.c_str(), destination.c_str());
    } else if (!kept.empty()) {
      ::unlink(kept.c_str());
    }
    kept.clear();
    return systemError("rename", destination, error);
  }
  return base::Error::success();
}

base::Error putBack(const std::string& destination, const std::string& kept) {
  if (kept.empty()) {
    if (::unlink(destination.c_str()) != 0) return systemError("unlink", destination, errno);
  } else if (::rename(kept.c_str(), destination.c_str()) != 0) {
    return systemError("rename", destination, errno);
  }
  return base::Error::success();
}

base::Error writeInPlace(const std::string& source, const std::string& destination, const ChunkHandler& onChunk) {
  const OpenSource opened = openSource(source);
  Descriptor in(opened.descriptor);
  if (opened.error.failed()) return opened.error;
  Descriptor out(-1);
  struct stat existing {};
  if (base::Error probed = openExisting(destination, out, existing); probed.failed()) return probed;
  if (::ftruncate(out.get(), 0) != 0) return systemError("truncate", destination, errno);
  base::Error result = copyContent(in.get(), out.get(), opened.size, source, destination, onChunk);
  if (result.ok() && (existing.st_mode & 0777) != opened.bits && ::fchmod(out.get(), opened.bits) != 0) {
    result = systemError("chmod", destination, errno);
  }
  if (out.close() != 0 && result.ok()) result = systemError("close", destination, errno);
  return result;
}

}  // namespace platform::files
