#pragma once

// The file-system steps a copy transaction is built from, each one small and one system call or few.
// Every system implements them once, in its own file (file_system_posix.cpp, file_system_windows.cpp);
// the policy that strings them together (what is looked at first, where new content is written, how a
// failure is undone, which folders are locked) is written once, above this layer. A test puts a set of
// its own in between to fail the Nth step or to do something at a chosen one.
//
// Every failure is the platform's text naming the operation and the path. Nothing here throws.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"

namespace platform {

// An open file, folder or lock of a FileSystem. Only the set that made it knows what it stands for;
// the set that made it closes it.
struct Handle {
  std::intptr_t value = -1;
  bool open() const { return value != -1; }
};

// Why a step failed, where the policy above must tell cases apart. The message says the rest.
enum class Cause {
  Other,
  Missing,  // nothing stands at the path (or a folder on the way is missing)
  Exists,   // something stands where a new entry was to go
  InUse,    // another program holds the file open in a way that keeps it from being written or replaced
  Denied,   // this user may not make the change there, or the medium is read-only
};

struct Outcome {
  base::Error error;
  Cause cause = Cause::Other;  // when error failed
  bool ok() const { return error.ok(); }
  bool failed() const { return error.failed(); }
};

struct Opened {
  base::Error error;
  Cause cause = Cause::Other;
  Handle handle;  // open when error is ok
  FileStatus status;  // of the opened file
};

struct Copied {
  base::Error error;
  std::uint64_t bytes = 0;  // copied before the end (or the failure)
  bool longer = false;      // the source held more than the length asked for
};

// Told the bytes just copied; answers false when the copy must stop now (a stop was requested).
using ChunkHandler = std::function<bool(std::uint64_t bytes)>;

struct LinkText {
  base::Error error;
  std::string text;
};

// Who runs this process: `privileged` for root (POSIX). Windows has no owner rule here: `id` -1.
struct ProcessUser {
  std::int64_t id = -1;
  bool privileged = false;
};

struct FolderLock {
  base::Error error;
  bool busy = false;     // another process (or another lock of this one) holds the folder
  Handle handle;         // open when the lock is held
  std::string identity;  // the folder's identity on this host (two spellings of one folder share it)
};

enum class Replace { Yes, No };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Looking ---
  // An empty path counts as missing. `status.owner` is the owner's id where the system has one.
  virtual StatusResult status(const std::string& path, FollowLinks follow) = 0;
  // Entries sorted by name in ascending byte order.
  virtual ListResult list(const std::string& folder) = 0;
  virtual LinkText readLink(const std::string& path) = 0;
  virtual ProcessUser user() = 0;
  // A number that no other running process has: the process id.
  virtual std::uint64_t processNumber() = 0;

  // --- Files ---
  // The payload file, for reading; its status comes with it (the length the copy expects).
  virtual Opened openForReading(const std::string& path) = 0;
  // An existing regular file, for writing, never through a link and without waiting on a device or
  // pipe; a device, pipe or socket fails here. Cause InUse when another program holds it.
  virtual Opened openForWriting(const std::string& path) = 0;
  // A new file, made here or failing with Cause Exists, with `bits` (before the process's mask).
  virtual Opened createFile(const std::string& path, unsigned bits) = 0;
  // Copies `from` into `to` from where each stands, until `length` bytes are across or `from` ends.
  // `longer` tells a source that holds more than `length`.
  virtual Copied copyContent(Handle from, const std::string& fromPath, Handle to, const std::string& toPath,
                             std::uint64_t length, const ChunkHandler& onChunk) = 0;
  // Reads up to `size` bytes at the current offset into `buffer`; `got` 0 at the end.
  virtual base::Error read(Handle file, const std::string& path, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Gives the new file `created` what the file it replaces (`existing`) carries beside its content
  // and bits: owner and group where the process may set them, access control lists and user
  // extended attributes. Where the system carries these when the file is replaced (Windows), nothing.
  virtual base::Error carryOver(Handle existing, Handle created, const std::string& path) = 0;
  // Permission bits of an open file (Windows: the read-only attribute).
  virtual base::Error setBits(Handle file, unsigned bits, const std::string& path) = 0;
  // Permission bits of the existing file `path` (not through a link), which may be held open elsewhere.
  virtual base::Error setBitsAt(const std::string& path, unsigned bits) = 0;
  // Cuts an open file to nothing.
  virtual base::Error empty(Handle file, const std::string& path) = 0;
  // A failure to close a written file is reported.
  virtual base::Error close(Handle file, const std::string& path) = 0;

  // --- Names ---
  virtual Outcome makeFolder(const std::string& path, unsigned bits) = 0;
  virtual Outcome makeLink(const std::string& text, const std::string& path) = 0;
  // Replace::No never takes the place of something that stands at `to` (Cause Exists).
  virtual Outcome rename(const std::string& from, const std::string& to, Replace replace) = 0;
  // Puts the new file `staged` in the place of the existing file `destination` in one step, and keeps
  // the old file under the new name `kept` (for putting back). The new file keeps what the system
  // carries with a file's place (Windows: attributes and security). On a failure nothing has changed,
  // unless `keptAside` is set: then the old file stands at `kept` and `destination` is missing.
  struct Replaced {
    base::Error error;
    Cause cause = Cause::Other;
    bool keptAside = false;
  };
  virtual Replaced replaceFile(const std::string& staged, const std::string& destination, const std::string& kept) = 0;
  // A file or a link (never what it points to).
  virtual Outcome remove(const std::string& path) = 0;
  // An empty folder.
  virtual Outcome removeFolder(const std::string& path) = 0;
  // A file, a link, or a folder with everything in it. Links are removed, never followed, and a
  // folder is opened as it stands, so a link swapped in for it during the run is not followed either.
  virtual Outcome removeTree(const std::string& path) = 0;
  // Sets the permission bits of the folder reached from `root` through the folder names `steps`
  // (none: `root` itself), going through each opened folder and never through a link. `previous`
  // receives the bits it had. On Windows the bits are the read-only attribute.
  virtual base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps,
                                       unsigned bits, unsigned& previous) = 0;

  // --- Locks and durability ---
  // Tries once to take the lock of the existing folder `path`, held by the operating system for this
  // process and given back when it ends, however it ends. Every lock of one folder (whatever the
  // spelling of its path, whichever process) excludes every other, also in this process.
  virtual FolderLock lockFolder(const std::string& path) = 0;
  virtual void unlock(Handle lock) = 0;
  // Makes what was written durable: the content of the files `written` and the entries of the
  // folders `folders`, whatever else it takes (POSIX flushes each file system once).
  virtual base::Error flush(const std::vector<std::string>& folders, const std::vector<std::string>& written) = 0;
};

// The platform's text for a failure the copy sees coming before it tries the operation, so it can
// refuse before anything changes: something stands where a link or folder goes, a folder stands
// where a file goes.
enum class Refusal { Exists, IsAFolder };
base::Error refusal(const std::string& operation, const std::string& path, Refusal why);

// The operating system's own set.
FileSystem& systemFileSystem();

}  // namespace platform
