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

// One line for the user (standard error): the deployment runs without a lock, an interrupted
// deployment found in the folder was rolled back or completed, a kept old file could not be removed.
using CopyNoteHandler = std::function<void(const std::string&)>;

struct CopyOptions {
  CopyProgressHandler onProgress;
  CopyNoteHandler onNote;
  // How long the copy waits while another run holds a folder it writes into; after that it fails
  // with "another deployment into <folder> is still running; gave up waiting after <n> s".
  std::chrono::milliseconds lockWait = std::chrono::minutes(2);
  // Asked about every 50 ms while the copy waits for another run; true ends the wait with
  // waitStoppedText, nothing changed.
  std::function<bool()> stopWaiting;
  // Whether what was written is flushed to disk before it is put in place, and after.
  bool durable = true;
};

// The fixed texts of a copy that did not happen.
inline constexpr const char* interruptedText = "copy interrupted, the target is as it was";
inline constexpr const char* waitStoppedText = "stopped waiting for another deployment; nothing was changed";

// Whether `error` is the copy's "gave up waiting" failure (another run held the folder too long).
bool gaveUpWaiting(const base::Error& error);

// One copy of the tree at `source` into `destination`:
// - Anchored: the destination's path is walked once, element by element, each folder opened from
//   the one before (when the process runs as root, no link another user owns is followed, above the
//   destination or inside it); every later step works through the folders opened, never through the
//   path again. A folder opened a second time (from its parent, as the copy walks the tree again) must
//   be the one the plan saw, or the copy fails: it never writes into another folder.
// - One at a time: the copy locks the deepest existing folder of `destination` (exclusive) and every
//   folder above it (shared), so runs into one folder, or into a folder and one inside it, take turns,
//   while runs into folders side by side do not; a folder a link inside the destination leads to is
//   locked too (exclusive). While another run holds one, the copy waits (see CopyOptions). Where the
//   file system keeps no locks, the copy says so (onNote) and goes on.
// - A journal: under its lock, before its first change, the copy writes a journal in the locked
//   folder (its temporaries, the files it replaces and the names their old content is kept under, the
//   new entries it places, the bits it changes), flushed before anything is put in place and removed
//   at the end. A copy that finds the journal of a run that died (one that held the lock, or, without
//   locks, whose process has ended) first undoes that run, or completes its tidy-up when it had passed
//   its point of no return, says so (onNote), and then copies. It looks in the folder it locks and in
//   every folder above it (a run into a missing target kept its journal in the deepest folder that
//   existed at its time, which may since have been made); one found above is settled under an
//   exclusive lock of its folder, taken after every lock was given back, and the copy begins again. Nothing else is ever removed: only what
//   a journal or the run itself names.
// - All or nothing: the plan first (nothing changes when it refuses), then every new content written
//   beside its destination and flushed, then everything put in place and flushed again; each change
//   journaled before it is made, so a failure or a stop request (platform::requestStop) at any step
//   undoes them all, newest first. An old file is kept aside (under a name that holds its own) until
//   the end and never thrown away before it is back in its place: when an undo step fails, the error
//   says which files could not be put back and where their old content is kept, and which new entries
//   stayed. Once everything stands and is flushed (the point of no return) a stop request no longer
//   undoes: the copy completes (see stoppedAfterCompletion), lets the kept files go, and only then
//   gives existing folders the payload's bits (a folder made read-only could not let them go); what
//   cannot be done after that point is said (onNote), the copy still succeeds.
// - Folders are merged into, files replaced through a temporary file and one rename (keeping what the
//   system carries with the old file), permission bits carried over, symbolic links recreated, named
//   pipes skipped, entries handled in ascending byte order of their names.
// - A destination file that another program holds open (Cause InUse) and that already holds the
//   source's exact bytes is left as it stands (its bits set where they can be); any other such file
//   ends the copy.
// - Bounded by depth: the folders held open at once are those on one branch of the tree.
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
  // A stop was requested after the point of no return: run() completed and returned success.
  bool stoppedAfterCompletion() const;

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

// One TreeCopy, locks given back at the end.
base::Error copyTree(platform::FileSystem& files, const std::string& source, const std::string& destination,
                     CopyOptions options = {});

}  // namespace transaction
