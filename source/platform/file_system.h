#pragma once

// The file-system steps a copy transaction is built from, each one small and one system call or few.
// Every system implements them once, in its own file (file_system_posix.cpp, file_system_windows.cpp);
// the policy that strings them together (what is looked at first, where new content is written, how a
// failure is undone, which folders are locked) is written once, above this layer. A test puts a set of
// its own in between to fail the Nth step or to do something at a chosen one.
//
// Folders are opened once and held: every step names an entry of an open folder (the folder and the
// entry's name), never a path that is looked up again. A folder renamed, or swapped for a link, while
// the run holds it cannot send a step anywhere else: the step still works in the folder that was
// opened (POSIX: the *at calls on the folder's descriptor; Windows: opening relative to the folder's
// handle, a handle held without FILE_SHARE_DELETE so the folder cannot be renamed while held).
// Only `openPath` takes a whole path, and walks it one element at a time.
//
// Every failure is the platform's text naming the operation and the path (the folder's shown path
// and the entry's name). Nothing here throws.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"

namespace platform {

// An open file, folder or lock of a FileSystem. Only the set that made it knows what it stands for;
// the set that made it closes it (close, unlock).
struct Handle {
  std::intptr_t value = -1;
  bool open() const { return value != -1; }
};

// An open folder. `path` is what messages call it (the path the user knows, the entry's name added
// below it); nothing is ever looked up through it. `identity` is the folder's as it was opened.
// The handle reads the folder's entries and attributes and may change its attributes (its bits).
struct Folder {
  Handle handle;
  std::string path;
  FileIdentity identity;
};

// Why a step failed, where the policy above must tell cases apart. The message says the rest.
enum class Cause {
  Other,
  Missing,    // nothing stands at the name (or a folder on the way is missing)
  Exists,     // something stands where a new entry was to go
  InUse,      // another program holds the file open in a way that keeps it from being written or replaced
  Denied,     // this user may not make the change there, or the medium is read-only
  NotFolder,  // a folder was to be opened and a file, a link or a device stands there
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

struct FolderOpened {
  base::Error error;
  Cause cause = Cause::Other;
  Folder folder;       // open when error is ok
  FileStatus status;   // of the opened folder (its bits, its owner)
};

// A path walked from its top, one element at a time, each folder opened relative to the one before.
// A symbolic link on the way (Windows: a reparse point) is followed as the system follows it (its
// text in place of its name; `..` after it leaves the folder it leads to), but, when the process
// runs as root (Windows: elevated), only a link that root or the process's own user owns: any other
// fails the walk with "follow <link>: a link that another user owns is never followed by root".
struct Walked {
  base::Error error;
  Cause cause = Cause::Other;
  // Every folder the walk ended in and every folder above it, top first (the root of the file tree
  // first), each open: the caller closes them. The last is the deepest folder of the path that exists.
  std::vector<Folder> folders;
  // The path's elements below the last folder that do not exist yet, in order (none when the whole
  // path exists). The first is missing from the last folder; the rest lie below it.
  std::vector<std::string> missing;
  // When the path's last element exists and is not a folder (a file, a device; never a link, which
  // is followed): its name in the last folder and its status. Empty otherwise.
  std::string leaf;
  FileStatus leafStatus;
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

// Who runs this process: `privileged` for root (POSIX), an elevated process (Windows). Windows has
// no owner ids here: `id` -1.
struct ProcessUser {
  std::int64_t id = -1;
  bool privileged = false;
};

// This process among all that run or ran on this host: its number, and when it started (in the
// system's own unit; 0 where the system does not tell), so that a later process given the same
// number is told apart.
struct ProcessIdentity {
  std::uint64_t number = 0;
  std::uint64_t started = 0;
};

enum class LockKind { Shared, Exclusive };

struct FolderLock {
  base::Error error;
  bool busy = false;       // another lock excludes this one now (also one of this process)
  bool unlocked = false;   // the file system keeps no locks: `handle` is open but locks nothing
  Handle handle;           // open when error is ok and not busy, but for a shared lock of a folder
                           // this user may only pass through (POSIX); given back by unlock
};

enum class Replace { Yes, No };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Walking and opening folders ---
  // Walks `path` (absolute) from its top, as told at Walked. Nothing is made.
  virtual Walked openPath(const std::string& path) = 0;
  // Follows the link `name` of `folder` as openPath follows a link on its way (a relative text from
  // `folder`, an absolute one from the top; links in the text followed as well, each checked, the
  // link `name` itself too). The Walked holds the folders from where the text starts: for a relative
  // text a second handle of `folder` first (or of the folder a leading `..` leads to), for an
  // absolute text the whole way from the top.
  virtual Walked followLink(const Folder& folder, const std::string& name) = 0;
  // The folder `name` of `parent`, as it stands: never through a link (Cause NotFolder when a link or
  // anything but a folder stands there, Cause Missing when nothing does).
  virtual FolderOpened openFolder(const Folder& parent, const std::string& name) = 0;
  // Gives back an open folder. Folders are only read through, so nothing is reported.
  virtual void closeFolder(Folder& folder) = 0;

  // --- Looking ---
  // The entry `name` of `folder` itself: a link is not followed. `missing` when nothing stands there.
  // `status.identity` is set.
  virtual StatusResult status(const Folder& folder, const std::string& name) = 0;
  // The status of an open file or folder (identity set); `path` names it in a failure.
  virtual StatusResult statusOf(Handle handle, const std::string& path) = 0;
  // The entries of an open folder, sorted by name in ascending byte order.
  virtual ListResult list(const Folder& folder) = 0;
  virtual LinkText readLink(const Folder& folder, const std::string& name) = 0;
  virtual ProcessUser user() = 0;
  virtual ProcessIdentity processIdentity() = 0;
  // Whether the process `process` still runs: false only when it has certainly ended (no process has
  // its number, or the one that has it started at another time).
  virtual bool processAlive(const ProcessIdentity& process) = 0;

  // --- Files ---
  // A regular file of `folder`, for reading, never through a link and without waiting on a device or
  // pipe (which fail here); its status comes with it (the length the copy expects).
  virtual Opened openForReading(const Folder& folder, const std::string& name) = 0;
  // An existing regular file, for writing, never through a link and without waiting on a device or
  // pipe; a device, pipe or socket fails here. Cause InUse when another program holds it.
  virtual Opened openForWriting(const Folder& folder, const std::string& name) = 0;
  // A new file, made here or failing with Cause Exists, with `bits` (before the process's mask).
  virtual Opened createFile(const Folder& folder, const std::string& name, unsigned bits) = 0;
  // Copies `from` into `to` from where each stands, until `length` bytes are across or `from` ends.
  // `longer` tells a source that holds more than `length`. The paths name the files in messages.
  virtual Copied copyContent(Handle from, const std::string& fromPath, Handle to, const std::string& toPath,
                             std::uint64_t length, const ChunkHandler& onChunk) = 0;
  // Reads up to `size` bytes at the current offset into `buffer`; `got` 0 at the end.
  virtual base::Error read(Handle file, const std::string& path, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Writes all of `data` at the current offset.
  virtual base::Error write(Handle file, const std::string& path, std::string_view data) = 0;
  // Told that `file` is written in full (`length` bytes), before it is closed: the system may start
  // writing it to the disk now (POSIX: write-back started, not waited for), so the flush at the end
  // waits for less. A system that flushes file by file where it cannot flush a volume (Windows) may
  // flush it here.
  virtual base::Error written(Handle file, const std::string& path, std::uint64_t length) = 0;
  // Gives the new file `created` what the file it replaces (`existing`) carries beside its content
  // and bits: owner and group where the process may set them, access control lists and user
  // extended attributes. Where the system carries these when the file is replaced (Windows), nothing.
  virtual base::Error carryOver(Handle existing, Handle created, const std::string& path) = 0;
  // Permission bits of an open file or folder (Windows: the read-only attribute).
  virtual base::Error setBits(Handle file, unsigned bits, const std::string& path) = 0;
  // Permission bits of the existing file `name` of `folder` (not through a link), which may be held
  // open elsewhere.
  virtual base::Error setBitsAt(const Folder& folder, const std::string& name, unsigned bits) = 0;
  // Cuts an open file to nothing.
  virtual base::Error empty(Handle file, const std::string& path) = 0;
  // A failure to close a written file is reported.
  virtual base::Error close(Handle file, const std::string& path) = 0;

  // --- Names ---
  virtual Outcome makeFolder(const Folder& folder, const std::string& name, unsigned bits) = 0;
  virtual Outcome makeLink(const std::string& text, const Folder& folder, const std::string& name) = 0;
  // Moves the entry `fromName` of `fromFolder` to `toName` of `toFolder` (one file system).
  // Replace::No never takes the place of something that stands there (Cause Exists).
  virtual Outcome rename(const Folder& fromFolder, const std::string& fromName, const Folder& toFolder,
                         const std::string& toName, Replace replace) = 0;
  // Puts the new file `staged` in the place of the existing file `destination` in one step, and keeps
  // the old file under the new name `kept` (for putting back), all three entries of `folder`. The new
  // file keeps what the system carries with a file's place (Windows: attributes and security). On a
  // failure nothing has changed, unless `keptAside` is set: then the old file stands at `kept` and
  // `destination` is missing. Cause Exists when something stands at `kept`.
  struct Replaced {
    base::Error error;
    Cause cause = Cause::Other;
    bool keptAside = false;
  };
  virtual Replaced replaceFile(const Folder& folder, const std::string& staged, const std::string& destination,
                               const std::string& kept) = 0;
  // A file or a link (never what it points to).
  virtual Outcome remove(const Folder& folder, const std::string& name) = 0;
  // An empty folder.
  virtual Outcome removeFolder(const Folder& folder, const std::string& name) = 0;
  // A file, a link, or a folder with everything in it. Links are removed, never followed, and each
  // folder is opened as it stands, so a link swapped in for it is not followed either.
  virtual Outcome removeTree(const Folder& folder, const std::string& name) = 0;

  // --- Locks and durability ---
  // Tries once to lock the open folder `folder`: held by the operating system for this process and
  // given back when it ends, however it ends. An exclusive lock of a folder excludes every other lock
  // of it, a shared lock only exclusive ones, whichever process holds them (this one too: two locks
  // of one folder taken by one process exclude each other as they would between two processes).
  // Where the file system keeps no locks (`unlocked`), the handle is still open, for flush.
  virtual FolderLock lock(const Folder& folder, LockKind kind) = 0;
  virtual void unlock(Handle lock) = 0;
  // Makes what was written on the file systems of the `anchors` durable: every file and entry made,
  // written, renamed or removed there. The anchors are lock handles, taken before the first write, so
  // an error of writing back that happened since is reported here (POSIX: syncfs on each file system
  // once). `shown` names the target in a failure.
  virtual base::Error flush(const std::vector<Handle>& anchors, const std::string& shown) = 0;
};

// The platform's text for a failure the copy sees coming before it tries the operation, so it can
// refuse before anything changes: something stands where a link or folder goes, a folder stands
// where a file goes.
enum class Refusal { Exists, IsAFolder };
base::Error refusal(const std::string& operation, const std::string& path, Refusal why);

// The path messages use for the entry `name` of `folder`.
inline std::string entryPath(const Folder& folder, const std::string& name) {
  return name.empty() ? folder.path : base::joinPath(folder.path, name);
}

// The operating system's own set.
FileSystem& systemFileSystem();

}  // namespace platform
