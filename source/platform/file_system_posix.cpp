// The file-system steps of a copy transaction, POSIX side. Root and other users take the same road.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/file_kind_posix.h"
#include "platform/file_system.h"
#include "platform/system_error_posix.h"
#include "platform/write_all_posix.h"

namespace platform {

namespace {

using posix::systemError;

// Read and written at a time where the kernel cannot copy for us.
constexpr std::size_t chunkSize = std::size_t{1} << 20;
// The kernel moves bytes without a trip through this process, so it takes bigger steps: fewer calls,
// while a stop request is still seen within a few milliseconds.
constexpr std::size_t kernelChunkSize = std::size_t{8} << 20;
// Read at a time from a file that reports no length.
constexpr std::size_t unknownLengthChunk = std::size_t{64} << 10;

int descriptorOf(Handle handle) { return static_cast<int>(handle.value); }
Handle handleOf(int descriptor) { return Handle{descriptor}; }

// Closes a descriptor when it goes out of scope, unless it was handed on.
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
  int release() { return std::exchange(descriptor_, -1); }
  void reset(int descriptor) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

Cause causeOf(int error) {
  if (posix::isMissingError(error)) return Cause::Missing;
  if (error == EEXIST || error == ENOTEMPTY) return Cause::Exists;
  if (error == ETXTBSY) return Cause::InUse;
  if (error == EACCES || error == EPERM || error == EROFS) return Cause::Denied;
  return Cause::Other;
}

Outcome failed(std::string_view operation, const std::string& path, int error) {
  return {systemError(operation, path, error), causeOf(error)};
}

Opened openFailed(std::string_view operation, const std::string& path, int error) {
  Opened opened;
  opened.error = systemError(operation, path, error);
  opened.cause = causeOf(error);
  return opened;
}

FileStatus statusOf(const struct stat& info) {
  FileStatus status;
  status.kind = posix::kindOfMode(info.st_mode);
  status.permissions = static_cast<unsigned>(info.st_mode) & 0777u;
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.owner = static_cast<std::int64_t>(info.st_uid);
  return status;
}

mode_t processMask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// Reads and writes from where the offsets stand until `length` bytes are across (0: until the end).
// One byte more than is left is asked for, so a source that grew is seen without another call.
void readWrite(int in, int out, std::uint64_t length, const std::string& fromPath, const std::string& toPath,
               const ChunkHandler& onChunk, Copied& copied) {
  const std::size_t size = length > copied.bytes
                               ? static_cast<std::size_t>(std::min<std::uint64_t>(length - copied.bytes, chunkSize))
                               : unknownLengthChunk;
  // Sized to the file, so a payload of small files costs no large buffer each, and left unfilled.
  const auto buffer = std::make_unique_for_overwrite<char[]>(size + 1);
  while (length == 0 || copied.bytes < length) {
    const std::size_t wanted = length == 0 ? size : static_cast<std::size_t>(std::min<std::uint64_t>(length - copied.bytes + 1, size + 1));
    const ssize_t count = ::read(in, buffer.get(), wanted);
    if (count < 0) {
      if (errno == EINTR) continue;
      copied.error = systemError("read", fromPath, errno);
      return;
    }
    if (count == 0) return;
    std::size_t usable = static_cast<std::size_t>(count);
    if (length != 0 && copied.bytes + usable > length) {
      copied.longer = true;
      usable = static_cast<std::size_t>(length - copied.bytes);
    }
    if (!posix::writeAll(out, std::string_view(buffer.get(), usable))) {
      copied.error = systemError("write", toPath, errno);
      return;
    }
    copied.bytes += usable;
    if (copied.longer) return;
    if (!onChunk(usable)) {
      copied.error = systemError("write", toPath, EINTR);
      return;
    }
  }
}

// Removes the entry `name` of the open folder `parent`: a folder with all it holds, opened as it
// stands (never through a link); anything else unlinked.
int removeAt(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;  // EPERM: what Linux says for a folder
  Descriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  struct stat info {};
  // A read-only folder of the copy's own must still be emptied.
  if (::fstat(folder.get(), &info) == 0 && (info.st_mode & 0700) != 0700) ::fchmod(folder.get(), 0700);
  const int listing = ::dup(folder.get());
  if (listing < 0) return errno;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    const int error = errno;
    ::close(listing);
    return error;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.emplace_back(entryName);
  }
  ::closedir(entries);
  int result = 0;
  for (const std::string& entryName : names) {
    if (const int error = removeAt(folder.get(), entryName.c_str()); error != 0 && result == 0) result = error;
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && result == 0) result = errno;
  return result;
}

bool lockingUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF;
}

class PosixFileSystem final : public FileSystem {
 public:
  StatusResult status(const std::string& path, FollowLinks follow) override { return queryStatus(path, follow); }

  ListResult list(const std::string& folder) override { return listFolder(folder); }

  LinkText readLink(const std::string& path) override {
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

  ProcessUser user() override {
    const uid_t id = ::geteuid();
    return {static_cast<std::int64_t>(id), id == 0};
  }

  std::uint64_t processNumber() override { return static_cast<std::uint64_t>(::getpid()); }

  Opened openForReading(const std::string& path) override {
    // Not held up by a named pipe put in a file's place: only a regular file is read.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return openFailed("open", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return openFailed("stat", path, errno);
    if (!S_ISREG(info.st_mode)) return openFailed("read", path, EISDIR);
    return {base::Error{}, Cause::Other, handleOf(file.release()), statusOf(info)};
  }

  Opened openForWriting(const std::string& path) override {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return openFailed("open", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return openFailed("stat", path, errno);
    if (!S_ISREG(info.st_mode)) {
      Opened refused;
      refused.error = base::Error::failure("replace " + path + ": a device, named pipe or socket is never replaced");
      return refused;
    }
    return {base::Error{}, Cause::Other, handleOf(file.release()), statusOf(info)};
  }

  Opened createFile(const std::string& path, unsigned bits) override {
    const mode_t mode = static_cast<mode_t>(bits & 07777u);
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!file.valid()) return openFailed("open", path, errno);
    // The process's mask took bits away: the file is to have exactly these.
    if ((mode & ~processMask()) != mode && ::fchmod(file.get(), mode) != 0) {
      const int error = errno;
      ::unlink(path.c_str());
      return openFailed("chmod", path, error);
    }
    Opened opened;
    opened.handle = handleOf(file.release());
    opened.status.kind = FileKind::Regular;
    opened.status.permissions = bits & 0777u;
    return opened;
  }

  Copied copyContent(Handle from, const std::string& fromPath, Handle to, const std::string& toPath,
                     std::uint64_t length, const ChunkHandler& onChunk) override {
    Copied copied;
    const int in = descriptorOf(from);
    const int out = descriptorOf(to);
#if defined(__linux__)
    while (length > 0 && copied.bytes <= length) {
      const std::uint64_t left = length - copied.bytes;
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, kernelChunkSize));
      const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, wanted, 0);
      if (count == 0) return copied;  // the source ended
      if (count < 0) {
        if (errno == EINTR) continue;
        // Not possible here (another file system, an old kernel) or a real failure: read/write goes
        // on from where the kernel left the offsets and names the failing side if there is one.
        break;
      }
      copied.bytes += static_cast<std::uint64_t>(count);
      if (copied.bytes > length) {
        // One byte of what the file has grown by is already written: the caller drops this file.
        copied.longer = true;
        copied.bytes = length;
        return copied;
      }
      if (!onChunk(static_cast<std::uint64_t>(count))) {
        copied.error = systemError("write", toPath, EINTR);
        return copied;
      }
      if (copied.bytes == length && count < static_cast<ssize_t>(wanted)) return copied;  // at the end
    }
#endif
    readWrite(in, out, length, fromPath, toPath, onChunk, copied);
    return copied;
  }

  base::Error read(Handle file, const std::string& path, char* buffer, std::size_t size, std::size_t& got) override {
    while (true) {
      const ssize_t count = ::read(descriptorOf(file), buffer, size);
      if (count >= 0) {
        got = static_cast<std::size_t>(count);
        return {};
      }
      if (errno != EINTR) return systemError("read", path, errno);
    }
  }

  base::Error carryOver(Handle existing, Handle created, const std::string& path) override {
    const int old = descriptorOf(existing);
    const int made = descriptorOf(created);
    struct stat before {}, after {};
    if (::fstat(old, &before) != 0) return systemError("stat", path, errno);
    if (::fstat(made, &after) != 0) return systemError("stat", path, errno);
    bool bitsTouched = false;
    if (before.st_uid != after.st_uid || before.st_gid != after.st_gid) {
      // Elsewhere (not root, another owner) the file becomes the writer's, as it must.
      if (::fchown(made, before.st_uid, before.st_gid) != 0) {
        if (errno != EPERM) return systemError("chown", path, errno);
      } else {
        bitsTouched = true;  // a change of owner clears set-id bits
      }
    }
#if defined(__linux__)
    // The access control list and the user's attributes; not security.* (file capabilities, which
    // a write drops too, and labels) nor trusted.*.
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = ::flistxattr(old, names.data(), names.size())) < 0 && errno == ERANGE) {
      names.resize(names.size() * 4);
    }
    if (length < 0 && errno != ENOTSUP && errno != EOPNOTSUPP) return systemError("listxattr", path, errno);
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
      const std::string name(names.data() + at);
      at += static_cast<ssize_t>(name.size()) + 1;
      if (name.rfind("user.", 0) != 0 && name != "system.posix_acl_access") continue;
      ssize_t size = ::fgetxattr(old, name.c_str(), nullptr, 0);
      if (size < 0) {
        if (errno == ENODATA) continue;  // gone meanwhile
        return systemError("getxattr", path, errno);
      }
      value.resize(static_cast<std::size_t>(size) + 1);
      size = ::fgetxattr(old, name.c_str(), value.data(), value.size());
      if (size < 0) return systemError("getxattr", path, errno);
      if (::fsetxattr(made, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
        return systemError("setxattr", path, errno);
      }
      if (name == "system.posix_acl_access") bitsTouched = true;
    }
#endif
    // The list's mask now stands in the group bits: the new file's bits go over it, as a change of
    // bits on the old file would have.
    if (bitsTouched && ::fchmod(made, after.st_mode & 07777) != 0) return systemError("chmod", path, errno);
    return {};
  }

  base::Error setBits(Handle file, unsigned bits, const std::string& path) override {
    if (::fchmod(descriptorOf(file), static_cast<mode_t>(bits & 07777u)) != 0) return systemError("chmod", path, errno);
    return {};
  }

  base::Error setBitsAt(const std::string& path, unsigned bits) override {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return systemError("chmod", path, errno);
    if (::fchmod(file.get(), static_cast<mode_t>(bits & 07777u)) != 0) return systemError("chmod", path, errno);
    return {};
  }

  base::Error empty(Handle file, const std::string& path) override {
    if (::ftruncate(descriptorOf(file), 0) != 0) return systemError("truncate", path, errno);
    return {};
  }

  base::Error close(Handle file, const std::string& path) override {
    if (::close(descriptorOf(file)) != 0) return systemError("close", path, errno);
    return {};
  }

  Outcome makeFolder(const std::string& path, unsigned bits) override {
    if (::mkdir(path.c_str(), static_cast<mode_t>(bits)) != 0) return failed("mkdir", path, errno);
    return {};
  }

  Outcome makeLink(const std::string& text, const std::string& path) override {
    if (::symlink(text.c_str(), path.c_str()) != 0) return failed("symlink", path, errno);
    return {};
  }

  Outcome rename(const std::string& from, const std::string& to, Replace replace) override {
    if (replace == Replace::No) {
#if defined(__linux__)
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
      if (errno != EINVAL && errno != ENOSYS) return failed("rename", to, errno);
#endif
      struct stat info {};
      if (::lstat(to.c_str(), &info) == 0) return failed("rename", to, EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return failed("rename", to, errno);
    return {};
  }

  Replaced replaceFile(const std::string& staged, const std::string& destination, const std::string& kept) override {
    // A second name for the old file keeps it for putting back; the destination never goes missing.
    bool movedAside = false;
    if (::link(destination.c_str(), kept.c_str()) != 0) {
      if (errno == EEXIST) return {systemError("link", kept, EEXIST), Cause::Exists, false};
      // A file system without hard links, or a file this user may not link: move it aside instead.
      if (const Outcome moved = rename(destination, kept, Replace::No); moved.failed()) {
        return {moved.error, moved.cause, false};
      }
      movedAside = true;
    }
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
      const int error = errno;
      bool keptAside = false;
      if (movedAside) {
        keptAside = ::rename(kept.c_str(), destination.c_str()) != 0;
      } else {
        ::unlink(kept.c_str());
      }
      return {systemError("rename", destination, error), causeOf(error), keptAside};
    }
    return {};
  }

  Outcome remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return failed("unlink", path, errno);
    return {};
  }

  Outcome removeFolder(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return failed("rmdir", path, errno);
    return {};
  }

  Outcome removeTree(const std::string& path) override {
    Descriptor parent(::open(base::parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return failed("remove", path, errno);
    if (const int error = removeAt(parent.get(), base::baseName(path).c_str()); error != 0) {
      return failed("remove", path, error);
    }
    return {};
  }

  base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned bits,
                               unsigned& previous) override {
    Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return systemError("chmod", root, errno);
    std::string path = root;
    for (const std::string& step : steps) {
      path = base::joinPath(path, step);
      const int next = ::openat(folder.get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) return systemError("chmod", path, errno);
      folder.reset(next);
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return systemError("chmod", path, errno);
    previous = static_cast<unsigned>(info.st_mode) & 0777u;
    if (previous != (bits & 0777u) && ::fchmod(folder.get(), static_cast<mode_t>(bits & 0777u)) != 0) {
      return systemError("chmod", path, errno);
    }
    return {};
  }

  FolderLock lockFolder(const std::string& path) override {
    FolderLock lock;
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
      lock.error = systemError("lock", path, errno);
      return lock;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
      lock.error = systemError("lock", path, errno);
      return lock;
    }
    lock.identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    // flock locks belong to the open folder, so a second open of it (by this process too) is refused.
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        lock.busy = true;
        return lock;
      }
      // A file system that keeps no locks (some network file systems): the run goes on without one.
      if (lockingUnsupported(errno)) break;
      lock.error = systemError("lock", path, errno);
      return lock;
    }
    lock.handle = handleOf(folder.release());
    return lock;
  }

  void unlock(Handle lock) override {
    if (lock.open()) ::close(descriptorOf(lock));
  }

  base::Error flush(const std::vector<std::string>& folders, const std::vector<std::string>&) override {
    std::set<dev_t> flushed;
    for (const std::string& path : folders) {
      Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!folder.valid()) return systemError("flush", path, errno);
      struct stat info {};
      if (::fstat(folder.get(), &info) != 0) return systemError("flush", path, errno);
      if (!flushed.insert(info.st_dev).second) continue;
#if defined(__linux__)
      // One call for the whole file system: far cheaper than a flush per file, which waits for the
      // disk each time.
      if (::syncfs(folder.get()) != 0) return systemError("flush", path, errno);
#else
      ::sync();
#endif
    }
    return {};
  }
};

}  // namespace

base::Error refusal(const std::string& operation, const std::string& path, Refusal why) {
  return systemError(operation, path, why == Refusal::Exists ? EEXIST : EISDIR);
}

FileSystem& systemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace platform
