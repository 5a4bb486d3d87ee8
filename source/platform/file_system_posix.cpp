// The file-system steps of a copy transaction, POSIX side. Root and other users take the same road.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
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
// Files this large have their write-back started as soon as they are written.
constexpr std::uint64_t writeBackFrom = std::uint64_t{1} << 20;
// Small files are written back together, by a flush of their file system in the background, once
// this many bytes or files have been written since the last one began.
constexpr std::uint64_t backgroundBytes = std::uint64_t{4} << 20;
constexpr unsigned backgroundFiles = 4000;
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

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

FileStatus fullStatusOf(const struct stat& info) {
  FileStatus status = statusOf(info);
  status.identity = identityOf(info);
  return status;
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int linkHops = 40;
// Marks, among the elements left to walk, where the elements of a link's text end: the folder
// reached there is shown by the link's own path, the one the user knows.
constexpr char linkEndMark = '\0';

// Opens `name` of `parent` as a folder as it stands. A link or a file there: ENOTDIR. A folder this
// user may pass through but not read (a home folder of mode 711) is opened to pass through only:
// entries are reached through it, but it is neither listed nor locked.
int openFolderAt(int parent, const char* name) {
  int folder = ::openat(parent, name, folderFlags);
#if defined(__linux__)
  if (folder < 0 && errno == EACCES) folder = ::openat(parent, name, folderFlags | O_PATH);
#endif
  if (folder < 0 && errno == ELOOP) errno = ENOTDIR;
  return folder;
}

// Whether `folder` was opened to pass through only (see openFolderAt).
bool passThroughOnly([[maybe_unused]] int folder) {
#if defined(__linux__)
  const int flags = ::fcntl(folder, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
#else
  return false;
#endif
}

// The elements of a link's text or a path, "." left out.
void prependElements(std::deque<std::string>& left, const std::string& text) {
  std::deque<std::string> elements = base::posixElements(text);
  std::erase(elements, std::string("."));
  left.insert(left.begin(), elements.begin(), elements.end());
}

Folder heldFolder(int descriptor, std::string path, const struct stat& info) {
  return {handleOf(descriptor), std::move(path), identityOf(info)};
}

// The start time of process `number`, in clock ticks since boot (Linux's /proc), 0 where unknown.
std::uint64_t processStart(std::uint64_t number) {
#if defined(__linux__)
  const std::string path = "/proc/" + std::to_string(number) + "/stat";
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return 0;
  char buffer[1024];
  const ssize_t count = ::read(file.get(), buffer, sizeof buffer - 1);
  if (count <= 0) return 0;
  buffer[count] = '\0';
  // The name in parentheses may hold anything; the fields after its last ')' are plain numbers.
  const char* at = std::strrchr(buffer, ')');
  if (at == nullptr) return 0;
  // Field 22 (start time) is the 20th after the name; field 3 (state) is the first.
  int field = 2;
  for (const char* c = at + 1; *c != '\0'; ++c) {
    if (*c != ' ') continue;
    if (++field == 22) return std::strtoull(c + 1, nullptr, 10);
  }
#else
  (void)number;
#endif
  return 0;
}

#if defined(__linux__)
// Flushes a file system in the background while the copy goes on writing, so that the flush at the
// end finds less to write. It flushes through a descriptor of its own (a second one of a file just
// written), so the error a write-back meets is still reported to the flush at the end, whose
// descriptors saw the file system before the first write (each descriptor is told of an error once).
// Its thread lives only while a flush runs, takes no signal (they reach the copy as before), and is
// forgotten by a child process, which has no such thread.
class BackgroundWriteBack {
 public:
  BackgroundWriteBack() = default;
  BackgroundWriteBack(const BackgroundWriteBack&) = delete;
  BackgroundWriteBack& operator=(const BackgroundWriteBack&) = delete;
  ~BackgroundWriteBack() { finish(); }

  // Asks for a flush of the file system that holds `file` (a descriptor this takes over); one that
  // waits is replaced, and one runs at a time.
  void start(int file) {
    std::unique_lock lock(mutex_);
    adopt();
    if (waiting_ >= 0) ::close(waiting_);
    waiting_ = file;
    if (running_) return;
    sigset_t all {}, before {};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      std::thread([this] { work(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {  // no thread to be had: the flush at the end does it all
      ::close(std::exchange(waiting_, -1));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // Drops a flush that waits and waits for the one that runs.
  void finish() {
    std::unique_lock lock(mutex_);
    adopt();
    if (waiting_ >= 0) ::close(std::exchange(waiting_, -1));
    done_.wait(lock, [this] { return !running_; });
  }

 private:
  // In a child process the thread of its parent does not run.
  void adopt() {
    const pid_t me = ::getpid();
    if (owner_ == me) return;
    owner_ = me;
    running_ = false;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (waiting_ >= 0) {
      const int file = std::exchange(waiting_, -1);
      lock.unlock();
      ::syncfs(file);  // its outcome reaches the flush at the end
      ::close(file);
      lock.lock();
    }
    running_ = false;
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  int waiting_ = -1;
  bool running_ = false;
  pid_t owner_ = 0;
};
#endif

class PosixFileSystem final : public FileSystem {
 public:
  Walked openPath(const std::string& path) override {
    Walked walked;
    if (path.empty() || path.front() != '/') {
      walked.error = systemError("open", path, ENOENT);
      walked.cause = Cause::Missing;
      return walked;
    }
    if (!openTop(walked)) return walked;
    std::deque<std::string> left;
    prependElements(left, path);
    walk(walked, left, path);
    return walked;
  }

  Walked followLink(const Folder& folder, const std::string& name) override {
    Walked walked;
    const int start = ::fcntl(descriptorOf(folder.handle), F_DUPFD_CLOEXEC, 0);
    struct stat info {};
    if (start < 0 || ::fstat(start, &info) != 0) {
      if (start >= 0) ::close(start);
      walked.error = systemError("open", folder.path, errno);
      return walked;
    }
    walked.folders.push_back(heldFolder(start, folder.path, info));
    std::deque<std::string> left{name};
    walk(walked, left, entryPath(folder, name));
    return walked;
  }

  FolderOpened openFolder(const Folder& parent, const std::string& name) override {
    FolderOpened opened;
    const std::string path = entryPath(parent, name);
    Descriptor folder(openFolderAt(descriptorOf(parent.handle), name.c_str()));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
      const int error = errno;
      opened.error = systemError("open", path, error);
      opened.cause = error == ENOTDIR ? Cause::NotFolder : causeOf(error);
      return opened;
    }
    opened.status = fullStatusOf(info);
    opened.folder = heldFolder(folder.release(), path, info);
    return opened;
  }

  void closeFolder(Folder& folder) override {
    if (folder.handle.open()) ::close(descriptorOf(folder.handle));
    folder.handle = Handle{};
  }

  StatusResult status(const Folder& folder, const std::string& name) override {
    StatusResult result;
    struct stat info {};
    if (::fstatat(descriptorOf(folder.handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      result.error = systemError("stat", entryPath(folder, name), errno);
      result.missing = posix::isMissingError(errno);
      return result;
    }
    result.status = fullStatusOf(info);
    return result;
  }

  StatusResult statusOf(Handle handle, const std::string& path) override {
    StatusResult result;
    struct stat info {};
    if (::fstat(descriptorOf(handle), &info) != 0) {
      result.error = systemError("stat", path, errno);
      return result;
    }
    result.status = fullStatusOf(info);
    return result;
  }

  ListResult list(const Folder& folder) override {
    ListResult result;
    const int at = descriptorOf(folder.handle);
    const auto add = [&](const char* name, unsigned char type) {
      const std::string_view shown = name;
      if (shown == "." || shown == "..") return;
      FolderEntry listed{std::string(shown), FileKind::Other};
      switch (type) {
        case DT_DIR: listed.kind = FileKind::Folder; break;
        case DT_REG: listed.kind = FileKind::Regular; break;
        case DT_LNK: listed.kind = FileKind::Symlink; break;
        case DT_FIFO: listed.kind = FileKind::NamedPipe; break;
        case DT_UNKNOWN: {  // some file systems do not say: ask
          struct stat info {};
          if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0) listed.kind = posix::kindOfMode(info.st_mode);
          break;
        }
        default: break;
      }
      result.entries.push_back(std::move(listed));
    };
#if defined(__linux__)
    // Read through the folder's own descriptor: no second descriptor is opened, a cost that counts in
    // a tree of many small folders. Every listing reads to the end, so the descriptor stands at its
    // start (just opened) or at its end (listed before, or a copy of one that was): a first read that
    // finds nothing, not even "." and "..", starts again from the start.
    alignas(8) char buffer[32768];
    bool rewound = false;
    while (true) {
      const long count = ::syscall(SYS_getdents64, at, buffer, sizeof buffer);
      if (count == 0 && !rewound) {
        rewound = true;
        if (::lseek(at, 0, SEEK_SET) == 0) continue;
        const int error = errno;
        result.error = passThroughOnly(at) ? systemError("open", folder.path, EACCES) : systemError("read", folder.path, error);
        return result;
      }
      if (count == 0) break;
      if (count < 0) {
        if (errno == EINTR) continue;
        result.error = passThroughOnly(at) ? systemError("open", folder.path, EACCES) : systemError("read", folder.path, errno);
        break;
      }
      rewound = true;
      // The kernel's record: inode (8 bytes), offset (8), record length (2), type (1), name.
      for (long offset = 0; offset < count;) {
        const char* record = buffer + offset;
        unsigned short length = 0;
        std::memcpy(&length, record + 16, sizeof length);
        add(record + 19, static_cast<unsigned char>(record[18]));
        offset += length;
      }
    }
#else
    const int listing = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (entries == nullptr) {
      result.error = systemError("open", folder.path, errno);
      if (listing >= 0) ::close(listing);
      return result;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
      add(entry->d_name, entry->d_type);
      errno = 0;
    }
    if (errno != 0) result.error = systemError("read", folder.path, errno);
    ::closedir(entries);
#endif
    std::sort(result.entries.begin(), result.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return result;
  }

  LinkText readLink(const Folder& folder, const std::string& name) override {
    return readLinkAt(descriptorOf(folder.handle), name, entryPath(folder, name));
  }

  ProcessUser user() override {
    const uid_t id = ::geteuid();
    return {static_cast<std::int64_t>(id), id == 0};
  }

  ProcessIdentity processIdentity() override {
    const auto number = static_cast<std::uint64_t>(::getpid());
    return {number, processStart(number)};
  }

  bool processAlive(const ProcessIdentity& process) override {
    const auto number = static_cast<pid_t>(process.number);
    if (number <= 0 || static_cast<std::uint64_t>(number) != process.number) return false;
    if (::kill(number, 0) != 0 && errno == ESRCH) return false;
    const std::uint64_t started = processStart(process.number);
    return process.started == 0 || started == 0 || started == process.started;
  }

  Opened openForReading(const Folder& folder, const std::string& name) override {
    const std::string path = entryPath(folder, name);
    // Not held up by a named pipe put in a file's place: only a regular file is read.
    Descriptor file(::openat(descriptorOf(folder.handle), name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return openFailed("open", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return openFailed("stat", path, errno);
    if (!S_ISREG(info.st_mode)) return openFailed("read", path, EISDIR);
    return {base::Error{}, Cause::Other, handleOf(file.release()), fullStatusOf(info)};
  }

  Opened openForWriting(const Folder& folder, const std::string& name) override {
    const std::string path = entryPath(folder, name);
    Descriptor file(::openat(descriptorOf(folder.handle), name.c_str(),
                             O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return openFailed("open", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return openFailed("stat", path, errno);
    if (!S_ISREG(info.st_mode)) {
      Opened refused;
      refused.error = base::Error::failure("replace " + path + ": a device, named pipe or socket is never replaced");
      return refused;
    }
    return {base::Error{}, Cause::Other, handleOf(file.release()), fullStatusOf(info)};
  }

  Opened createFile(const Folder& folder, const std::string& name, unsigned bits) override {
    const std::string path = entryPath(folder, name);
    const mode_t mode = static_cast<mode_t>(bits & 07777u);
    const int at = descriptorOf(folder.handle);
    Descriptor file(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) return openFailed("open", path, errno);
    // The process's mask took bits away: the file is to have exactly these.
    if ((mode & ~processMask()) != mode && ::fchmod(file.get(), mode) != 0) {
      const int error = errno;
      ::unlinkat(at, name.c_str(), 0);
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

  base::Error write(Handle file, const std::string& path, std::string_view data) override {
    if (!posix::writeAll(descriptorOf(file), data)) return systemError("write", path, errno);
    return {};
  }

  base::Error written(Handle file, const std::string& path, std::uint64_t length) override {
#if defined(__linux__)
    // Write-back of a large file starts now and is not waited for; the flush at the end waits for
    // what is left. Small files are written back together, by a flush of the file system in the
    // background every so many: started one by one they cost a request to the disk each (100,000
    // small files took minutes that way, against seconds for one flush).
    if (length >= writeBackFrom) {
      if (::sync_file_range(descriptorOf(file), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO) {
        return systemError("write", path, errno);
      }
      return {};
    }
    smallBytes_ += length;
    if (++smallFiles_ >= backgroundFiles || smallBytes_ >= backgroundBytes) {
      smallBytes_ = 0;
      smallFiles_ = 0;
      const int second = ::fcntl(descriptorOf(file), F_DUPFD_CLOEXEC, 0);
      if (second >= 0) writeBack_.start(second);
    }
#else
    (void)file;
    (void)path;
    (void)length;
#endif
    return {};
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

  base::Error setBitsAt(const Folder& folder, const std::string& name, unsigned bits) override {
    const std::string path = entryPath(folder, name);
    Descriptor file(::openat(descriptorOf(folder.handle), name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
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

  Outcome makeFolder(const Folder& folder, const std::string& name, unsigned bits) override {
    if (::mkdirat(descriptorOf(folder.handle), name.c_str(), static_cast<mode_t>(bits)) != 0) {
      return failed("mkdir", entryPath(folder, name), errno);
    }
    return {};
  }

  Outcome makeLink(const std::string& text, const Folder& folder, const std::string& name) override {
    if (::symlinkat(text.c_str(), descriptorOf(folder.handle), name.c_str()) != 0) {
      return failed("symlink", entryPath(folder, name), errno);
    }
    return {};
  }

  Outcome rename(const Folder& fromFolder, const std::string& fromName, const Folder& toFolder,
                 const std::string& toName, Replace replace) override {
    const int from = descriptorOf(fromFolder.handle);
    const int to = descriptorOf(toFolder.handle);
    if (replace == Replace::No) {
#if defined(__linux__)
      if (::renameat2(from, fromName.c_str(), to, toName.c_str(), RENAME_NOREPLACE) == 0) return {};
      if (errno != EINVAL && errno != ENOSYS) return failed("rename", entryPath(toFolder, toName), errno);
#endif
      struct stat info {};
      if (::fstatat(to, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return failed("rename", entryPath(toFolder, toName), EEXIST);
      }
    }
    if (::renameat(from, fromName.c_str(), to, toName.c_str()) != 0) {
      return failed("rename", entryPath(toFolder, toName), errno);
    }
    return {};
  }

  Replaced replaceFile(const Folder& folder, const std::string& staged, const std::string& destination,
                       const std::string& kept) override {
    const int at = descriptorOf(folder.handle);
    // A second name for the old file keeps it for putting back; the destination never goes missing.
    bool movedAside = false;
    if (::linkat(at, destination.c_str(), at, kept.c_str(), 0) != 0) {
      if (errno == EEXIST) return {systemError("link", entryPath(folder, kept), EEXIST), Cause::Exists, false};
      // A file system without hard links, or a file this user may not link: move it aside instead.
      if (const Outcome moved = rename(folder, destination, folder, kept, Replace::No); moved.failed()) {
        return {moved.error, moved.cause, false};
      }
      movedAside = true;
    }
    if (::renameat(at, staged.c_str(), at, destination.c_str()) != 0) {
      const int error = errno;
      bool keptAside = false;
      if (movedAside) {
        keptAside = ::renameat(at, kept.c_str(), at, destination.c_str()) != 0;
      } else {
        ::unlinkat(at, kept.c_str(), 0);
      }
      return {systemError("rename", entryPath(folder, destination), error), causeOf(error), keptAside};
    }
    return {};
  }

  Outcome remove(const Folder& folder, const std::string& name) override {
    if (::unlinkat(descriptorOf(folder.handle), name.c_str(), 0) != 0) return failed("unlink", entryPath(folder, name), errno);
    return {};
  }

  Outcome removeFolder(const Folder& folder, const std::string& name) override {
    if (::unlinkat(descriptorOf(folder.handle), name.c_str(), AT_REMOVEDIR) != 0) {
      return failed("rmdir", entryPath(folder, name), errno);
    }
    return {};
  }

  Outcome removeTree(const Folder& folder, const std::string& name) override {
    if (const int error = removeAt(descriptorOf(folder.handle), name.c_str()); error != 0) {
      return failed("remove", entryPath(folder, name), error);
    }
    return {};
  }

  FolderLock lock(const Folder& folder, LockKind kind) override {
    FolderLock lock;
    // A lock of its own open folder, so two locks of one folder in this process exclude each other.
    Descriptor held(::openat(descriptorOf(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.valid()) {
      // A folder above the target that this user may pass through but not read goes without its
      // shared lock: no run of this user deploys into it (a run lists the folder it locks).
      if (errno == EACCES && kind == LockKind::Shared) return lock;
      lock.error = systemError("lock", folder.path, errno);
      return lock;
    }
    while (::flock(held.get(), (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        lock.busy = true;
        return lock;
      }
      if (!lockingUnsupported(errno)) {
        lock.error = systemError("lock", folder.path, errno);
        return lock;
      }
      lock.unlocked = true;
      break;
    }
    lock.handle = handleOf(held.release());
    return lock;
  }

  void unlock(Handle lock) override {
    if (lock.open()) ::close(descriptorOf(lock));
  }

  base::Error flush(const std::vector<Handle>& anchors, const std::string& shown) override {
#if defined(__linux__)
    writeBack_.finish();
    smallBytes_ = 0;
    smallFiles_ = 0;
#endif
    std::set<dev_t> flushed;
    for (const Handle anchor : anchors) {
      if (!anchor.open()) continue;  // a folder passed through without a lock
      struct stat info {};
      if (::fstat(descriptorOf(anchor), &info) != 0) return systemError("flush", shown, errno);
      if (!flushed.insert(info.st_dev).second) continue;
#if defined(__linux__)
      // One call for the whole file system: far cheaper than a flush per file, which waits for the
      // disk each time. It reports a failed write-back that happened since the anchor was opened.
      if (::syncfs(descriptorOf(anchor)) != 0) return systemError("flush", shown, errno);
#else
      ::sync();
#endif
    }
    return {};
  }

 private:
#if defined(__linux__)
  BackgroundWriteBack writeBack_;
  std::uint64_t smallBytes_ = 0;
  unsigned smallFiles_ = 0;
#endif

  static LinkText readLinkAt(int folder, const std::string& name, const std::string& path) {
    LinkText link;
    std::vector<char> buffer(256);
    while (true) {
      const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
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

  static void closeAll(std::vector<Folder>& folders) {
    for (Folder& folder : folders) ::close(descriptorOf(folder.handle));
    folders.clear();
  }

  static bool fail(Walked& walked, base::Error error, Cause cause) {
    closeAll(walked.folders);
    walked.missing.clear();
    walked.leaf.clear();
    walked.error = std::move(error);
    walked.cause = cause;
    return false;
  }

  static bool openTop(Walked& walked) {
    const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (top < 0 || ::fstat(top, &info) != 0) {
      if (top >= 0) ::close(top);
      return fail(walked, systemError("open", "/", errno), Cause::Other);
    }
    walked.folders.push_back(heldFolder(top, "/", info));
    return true;
  }

  // Walks the elements `left` from the last folder of `walked`, as told at Walked.
  void walk(Walked& walked, std::deque<std::string>& left, const std::string& given) {
    const ProcessUser me = user();
    int hops = 0;
    while (!left.empty()) {
      std::string element = std::move(left.front());
      left.pop_front();
      Folder& here = walked.folders.back();
      if (!element.empty() && element.front() == linkEndMark) {
        here.path = element.substr(1);
        continue;
      }
      if (element == "..") {
        if (walked.folders.size() > 1) {
          ::close(descriptorOf(here.handle));
          walked.folders.pop_back();
          continue;
        }
        const int up = openFolderAt(descriptorOf(here.handle), "..");
        struct stat info {};
        if (up < 0 || ::fstat(up, &info) != 0) {
          fail(walked, systemError("open", given, errno), causeOf(errno));
          return;
        }
        ::close(descriptorOf(here.handle));
        here = heldFolder(up, base::parentFolder(here.path), info);
        continue;
      }
      const std::string path = entryPath(here, element);
      struct stat info {};
      if (::fstatat(descriptorOf(here.handle), element.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        // Below a missing element nothing is a link: the rest is the path the copy makes, unless a
        // `..` or a link's end would step back over the missing folder, which the system refuses too.
        const bool climbs = std::find(left.begin(), left.end(), "..") != left.end();
        if (error != ENOENT || climbs) {
          fail(walked, systemError("lstat", path, error), causeOf(error));
          return;
        }
        walked.missing.push_back(element);
        for (const std::string& rest : left) {
          if (rest.empty() || rest.front() != linkEndMark) walked.missing.push_back(rest);
        }
        return;
      }
      if (S_ISLNK(info.st_mode)) {
        if (++hops > linkHops) {
          fail(walked, systemError("open", given, ELOOP), Cause::Other);
          return;
        }
        // Root follows a link only where root or the process's own user made it.
        if (me.privileged && info.st_uid != 0 && static_cast<std::int64_t>(info.st_uid) != me.id) {
          fail(walked, base::Error::failure("follow " + path + ": a link that another user owns is never followed by root"),
               Cause::Denied);
          return;
        }
        const LinkText text = readLinkAt(descriptorOf(here.handle), element, path);
        if (text.error.failed()) {
          fail(walked, text.error, Cause::Other);
          return;
        }
        left.push_front(std::string(1, linkEndMark) + path);
        prependElements(left, text.text);
        if (!text.text.empty() && text.text.front() == '/') {
          closeAll(walked.folders);
          if (!openTop(walked)) return;
        }
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        const int next = openFolderAt(descriptorOf(here.handle), element.c_str());
        struct stat opened {};
        if (next < 0 || ::fstat(next, &opened) != 0) {
          const int error = errno;
          if (next >= 0) ::close(next);
          fail(walked, systemError("open", path, error), error == ENOTDIR ? Cause::NotFolder : causeOf(error));
          return;
        }
        walked.folders.push_back(heldFolder(next, path, opened));
        continue;
      }
      // Neither folder nor link: only the last element may be that.
      const bool last = std::all_of(left.begin(), left.end(),
                                    [](const std::string& rest) { return !rest.empty() && rest.front() == linkEndMark; });
      if (!last) {
        fail(walked, systemError("open", path, ENOTDIR), Cause::NotFolder);
        return;
      }
      walked.leaf = element;
      walked.leafStatus = fullStatusOf(info);
      return;
    }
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
