#pragma once

// Copying a tree into a folder as one transaction: all of it or none of it, one run at a time per
// folder, durable before it says it is done.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/file_system.h"

namespace transaction {

// How far a copy has come. Totals count the regular files of the source tree and their bytes.
struct CopyProgress {
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  std::string currentFile;  // the source file being copied, empty when none
  std::string waitingFor;   // while the copy waits for another run: the folder that run holds
};

// Called on the copying thread when a file starts, at least every 8 MiB within a large file, once at
// the end of a successful copy (bytesDone == bytesTotal), and about every 50 ms while the copy waits
// for another run (`waitingFor` set). The caller limits how often it draws.
using CopyProgressHandler = std::function<void(const CopyProgress&)>;

struct CopyOptions {
  CopyProgressHandler onProgress;
  // How long the copy waits while another run holds a folder it writes into; after that it fails
  // with "another deployment into <folder> is still running; gave up waiting after <n> s".
  std::chrono::milliseconds lockWait = std::chrono::minutes(2);
  // Whether what was written is flushed to disk before it is put in place, and after.
  bool durable = true;
  // Asked about every 50 ms while the copy waits for another run; true ends the wait: the copy fails
  // with waitStoppedText, nothing changed.
  std::function<bool()> stopWaiting;
};

// The fixed texts of a copy that did not happen.
inline constexpr const char* interruptedText = "copy interrupted, the target is as it was";
inline constexpr const char* waitStoppedText = "stopped waiting for another deployment; nothing was changed";

// One copy of the tree at `source` into `destination`:
// - One at a time: the copy first takes the lock of the deepest existing folder of `destination`,
//   then of every existing folder it writes into, as it comes to it (see FileSystem::lockFolder).
//   While another run holds one, it waits (see CopyOptions). Only then are temporary entries that
//   runs killed before their end left in those folders removed: no living run can own them.
// - All or nothing: the plan first (nothing changes when it refuses), then every new content written
//   beside its destination and flushed, then everything put in place and flushed again; each change
//   recorded as it is made, so a failure or a stop request (platform::requestStop) at any step undoes
//   them all, newest first. An old file is kept aside until the end and never thrown away before it
//   is back in its place: when an undo step fails, the error says which files could not be put back
//   and where their old content is kept, and which new entries stayed.
// - Folders are merged into, files replaced through a temporary file and one rename (keeping what the
//   system carries with the old file), permission bits carried over, symbolic links recreated, named
//   pipes skipped, entries handled in ascending byte order of their names.
// - A destination file that another program holds open (Cause InUse) and that already holds the
//   source's exact bytes is left as it stands (its bits set where they can be); any other such file
//   ends the copy.
// The locks are held until the TreeCopy is destroyed, so its owner can record the copy first.
class TreeCopy {
 public:
  TreeCopy(platform::FileSystem& files, std::string source, std::string destination, CopyOptions options = {});
  ~TreeCopy();
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;

  // Returns the first failure: the platform's text naming the operation and the path, with what
  // could not be undone after it; or interruptedText.
  base::Error run();

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

// One TreeCopy, locks given back at the end.
base::Error copyTree(platform::FileSystem& files, const std::string& source, const std::string& destination,
                     CopyOptions options = {});

}  // namespace transaction
