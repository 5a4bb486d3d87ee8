#include "transaction/tree_copy.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/stop_request.h"
#include "transaction/copy_plan.h"

namespace transaction {

namespace {

using platform::Cause;
using platform::FileSystem;
using platform::Handle;
using platform::Replace;

constexpr std::uint64_t progressStep = std::uint64_t{1} << 20;
// How often a waiting copy looks again whether the folder it waits for is free.
constexpr std::chrono::milliseconds lockPoll{50};
constexpr std::size_t compareChunk = std::size_t{64} << 10;
// Fresh names tried for a temporary entry before a folder that says every one is taken fails the run.
constexpr int nameTries = 100;

base::Error interrupted() { return base::Error::failure(interruptedText); }

bool stopped() { return platform::stopReason() != 0; }

// Closes a handle of `files` when it goes out of scope, unless closed before (which reports).
class OpenFile {
 public:
  OpenFile(FileSystem& files, Handle handle, std::string path) : files_(files), handle_(handle), path_(std::move(path)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_.open()) files_.close(handle_, path_);
  }
  Handle get() const { return handle_; }
  base::Error close() { return files_.close(std::exchange(handle_, Handle{}), path_); }

 private:
  FileSystem& files_;
  Handle handle_;
  std::string path_;
};

// The failure with its leading "<operation> <path>" told in other words; the system's reason kept.
base::Error reworded(const base::Error& error, const std::string& said, const std::string& instead) {
  if (error.message().rfind(said + ": ", 0) != 0) return error;
  return base::Error::failure(instead + error.message().substr(said.size()));
}

// A failure that names the temporary file a destination's content was written to names the
// destination instead: the temporary name means nothing to the user, and it is gone once undone.
base::Error namedByDestination(const base::Error& error, const std::string& temporary, const std::string& destination) {
  const std::string& text = error.message();
  const std::size_t at = text.find(temporary);
  if (error.ok() || at == std::string::npos) return error;
  return base::Error::failure(text.substr(0, at) + destination + text.substr(at + temporary.size()));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

class TreeCopy::Run {
 public:
  Run(FileSystem& files, std::string source, std::string destination, CopyOptions options)
      : files_(files), source_(clean(source)), destination_(clean(destination)), options_(std::move(options)) {}
  ~Run() { releaseLocks(); }

  base::Error run() {
    if (base::Error locked = lockAndPlan(); locked.failed()) return locked;
    progress_.filesTotal = plan_.files.size();
    progress_.bytesTotal = plan_.bytesTotal;
    tidyUp();

    base::Error result = makeFolders();
    if (result.ok()) result = stageFiles();
    if (result.ok() && options_.durable) result = files_.flush(plan_.existingFolders, written_);
    if (result.ok()) result = placeEverything();
    if (result.ok() && options_.durable) result = files_.flush(plan_.existingFolders, writtenInPlace_);
    if (result.failed()) return rolledBack(result);
    for (const Placed& placed : placed_) {
      // An old file that cannot be let go stays beside its place, under its kept name.
      if (!placed.kept.empty()) files_.remove(placed.kept);
    }
    progress_.currentFile.clear();
    progress_.bytesDone = progress_.bytesTotal;
    report();
    return {};
  }

 private:
  // Cleaned once, so entry paths can be joined plainly; an empty path stays empty (missing).
  static std::string clean(const std::string& path) { return path.empty() ? path : base::cleanPath(path); }

  struct HeldLock {
    std::string identity;
    Handle handle;
  };
  struct Staged {
    const PlannedFile* file;
    std::string temporary;  // empty once placed, or when the file is not staged
    bool inPlace = false;   // the folder takes no new file: written where it stands, last
    bool leftAsIs = false;  // held by another program and already the same: not written
  };
  struct Placed {
    std::string destination;
    std::string kept;       // the old file's name until the end; empty when nothing stood there
    bool missing = false;   // the old file was moved aside and the destination is empty
  };
  struct NewTree {
    const PlannedFolder* folder;  // the top folder of a subtree the copy makes
    bool placed;
  };
  struct BitsChanged {
    const PlannedFolder* folder;
    unsigned previous;
  };
  struct FileBits {
    std::string path;
    unsigned previous;
  };

  // --- Locks ---

  // Tries once to lock `folder`; a folder this run holds already (by any name) passes.
  FolderEntryAnswer take(const std::string& folder) {
    platform::FolderLock lock = files_.lockFolder(folder);
    if (lock.error.failed()) return {lock.error, false};
    const bool held = std::any_of(locks_.begin(), locks_.end(),
                                  [&](const HeldLock& each) { return each.identity == lock.identity; });
    if (held) {
      if (lock.handle.open()) files_.unlock(lock.handle);
      return {};
    }
    if (lock.busy) return {{}, true};
    locks_.push_back({lock.identity, lock.handle});
    return {};
  }

  void releaseLocks() {
    for (auto lock = locks_.rbegin(); lock != locks_.rend(); ++lock) files_.unlock(lock->handle);
    locks_.clear();
  }

  // The deepest existing folder on the way to the destination: what a run into a missing target
  // writes into first.
  std::string lockRoot() const {
    std::string folder = destination_;
    while (true) {
      const platform::StatusResult status = files_.status(folder, platform::FollowLinks::Yes);
      if (status.error.ok() && status.status.kind == platform::FileKind::Folder) return folder;
      const std::string parent = base::parentFolder(folder);
      if (parent == folder) return folder;
      folder = parent;
    }
  }

  // Takes the lock of the deepest existing folder, then plans with each folder it writes into locked
  // as the plan comes to it. A folder another run holds makes it give back every lock (so two runs
  // never wait for each other), wait until that folder is free, and begin again.
  base::Error lockAndPlan() {
    const auto deadline = std::chrono::steady_clock::now() + options_.lockWait;
    while (true) {
      if (stopped()) return interrupted();
      std::string busy = lockRoot();
      const FolderEntryAnswer root = take(busy);
      if (root.error.failed()) return root.error;
      if (!root.busy) {
        plan_ = planCopy(files_, source_, destination_, [this](const std::string& folder) { return take(folder); });
        if (plan_.busyFolder.empty()) return plan_.error;
        busy = plan_.busyFolder;
      }
      releaseLocks();
      if (base::Error waited = waitUntilFree(busy, deadline); waited.failed()) return waited;
    }
  }

  base::Error waitUntilFree(const std::string& folder, std::chrono::steady_clock::time_point deadline) {
    progress_.waitingFor = folder;
    const struct Done {
      CopyProgress& progress;
      ~Done() { progress.waitingFor.clear(); }
    } done{progress_};
    while (true) {
      report();
      if (stopped()) return interrupted();
      if (options_.stopWaiting && options_.stopWaiting()) return base::Error::failure(waitStoppedText);
      if (std::chrono::steady_clock::now() >= deadline) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.lockWait).count();
        return base::Error::failure("another deployment into " + folder + " is still running; gave up waiting after " +
                                    std::to_string(seconds) + " s");
      }
      std::this_thread::sleep_for(lockPoll);
      const FolderEntryAnswer answer = take(folder);
      if (answer.error.failed()) return answer.error;
      if (!answer.busy) {
        releaseLocks();
        return {};
      }
    }
  }

  // Entries of the temporary naming in the folders this run holds were left by runs that were
  // killed: every living run holds the lock of each folder it writes into.
  void tidyUp() {
    for (const std::string& folder : plan_.existingFolders) {
      for (const platform::FolderEntry& entry : files_.list(folder).entries) {
        if (entry.name.rfind(temporaryPrefix, 0) == 0) files_.removeTree(base::joinPath(folder, entry.name));
      }
    }
  }

  // --- Progress ---

  void report() {
    if (options_.onProgress) options_.onProgress(progress_);
  }

  // Counts copied bytes, reports every progressStep of them, and answers whether to go on.
  platform::ChunkHandler chunkCounter(bool stoppable) {
    return [this, stoppable](std::uint64_t bytes) {
      progress_.bytesDone += bytes;
      sinceReport_ += bytes;
      if (sinceReport_ >= progressStep) {
        sinceReport_ = 0;
        report();
      }
      return !(stoppable && stopped());
    };
  }

  void fileStarts(const PlannedFile& file) {
    progress_.currentFile = file.source;
    sinceReport_ = 0;
    report();
  }

  // --- Writing ---

  // Missing parents of the destination are made where they go; every other new folder under its
  // temporary name, with the links it holds.
  base::Error makeFolders() {
    for (const std::string& parent : plan_.missingParents) {
      if (platform::Outcome made = files_.makeFolder(parent, plan_.newFolderPermissions); made.failed()) return made.error;
      created_.push_back(parent);
    }
    for (const PlannedFolder& folder : plan_.folders) {
      if (!folder.create) continue;
      if (platform::Outcome made = files_.makeFolder(folder.staged, plan_.newFolderPermissions); made.failed()) {
        return namedByDestination(made.error, folder.staged, folder.path);
      }
      if (folder.subtreeTop) newTrees_.push_back({&folder, false});
    }
    for (const PlannedLink& link : plan_.links) {
      if (!link.inNewFolder) continue;
      if (platform::Outcome made = files_.makeLink(link.text, link.path); made.failed()) return made.error;
    }
    return {};
  }

  // Copies the open source into the new file and checks that the source gave what it promised.
  base::Error fill(const PlannedFile& file, const OpenFile& in, std::uint64_t size, const OpenFile& out,
                   const std::string& written) {
    const platform::Copied copied =
        files_.copyContent(in.get(), file.source, out.get(), written, size, chunkCounter(true));
    if (copied.error.failed()) return stopped() ? interrupted() : copied.error;
    if (copied.longer || (size > 0 && copied.bytes != size)) {
      return base::Error::failure("copy " + file.source + ": the file changed while it was copied");
    }
    return {};
  }

  // A payload file written straight into a folder the copy makes.
  base::Error writeNew(const PlannedFile& file) {
    const platform::Opened source = files_.openForReading(file.source);
    if (source.error.failed()) return source.error;
    OpenFile in(files_, source.handle, file.source);
    const platform::Opened made = files_.createFile(file.inNewFolder, source.status.permissions);
    if (made.error.failed()) return namedByDestination(made.error, file.inNewFolder, file.destination);
    OpenFile out(files_, made.handle, file.inNewFolder);
    base::Error result = fill(file, in, source.status.size, out, file.inNewFolder);
    if (base::Error closed = out.close(); result.ok()) result = closed;
    if (result.failed()) {
      files_.remove(file.inNewFolder);
      return namedByDestination(result, file.inNewFolder, file.destination);
    }
    written_.push_back(file.inNewFolder);
    return {};
  }

  // Whether the destination holds exactly the bytes of the open source: lengths first, then content.
  bool sameContent(const PlannedFile& file, const platform::Opened& source, const OpenFile& in) {
    const platform::StatusResult destination = files_.status(file.destination, platform::FollowLinks::No);
    if (destination.error.failed() || destination.status.size != source.status.size) return false;
    const platform::Opened other = files_.openForReading(file.destination);
    if (other.error.failed()) return false;
    OpenFile theirs(files_, other.handle, file.destination);
    std::vector<char> ours(compareChunk), held(compareChunk);
    while (true) {
      std::size_t gotOurs = 0;
      if (files_.read(in.get(), file.source, ours.data(), ours.size(), gotOurs).failed()) return false;
      std::size_t gotHeld = 0;
      while (gotHeld < gotOurs) {
        std::size_t more = 0;
        if (files_.read(theirs.get(), file.destination, held.data() + gotHeld, gotOurs - gotHeld, more).failed() ||
            more == 0) {
          return false;
        }
        gotHeld += more;
      }
      if (!std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(gotOurs), held.begin())) return false;
      if (gotOurs == 0) {
        std::size_t extra = 0;
        return files_.read(theirs.get(), file.destination, held.data(), 1, extra).ok() && extra == 0;
      }
    }
  }

  // A payload file's content written to a new temporary file beside its destination, with what the
  // file it replaces carries. An existing destination must take writing, as the file it stands for
  // would have to (a read-only file, a device or a pipe fails here, before anything changes).
  base::Error stage(const PlannedFile& file, Staged& staged) {
    const platform::Opened source = files_.openForReading(file.source);
    if (source.error.failed()) return source.error;
    OpenFile in(files_, source.handle, file.source);
    platform::Opened existing;
    if (file.replacing) {
      existing = files_.openForWriting(file.destination);
      if (existing.error.failed()) {
        if (existing.cause == Cause::InUse && sameContent(file, source, in)) {
          staged.leftAsIs = true;
          progress_.bytesDone += source.status.size;
          return {};
        }
        return existing.error;
      }
    }
    OpenFile probe(files_, existing.handle, file.destination);
    const std::string folder = base::parentFolder(file.destination);
    platform::Opened made;
    int tries = 0;
    do {
      staged.temporary = temporaryName(files_, folder);
      made = files_.createFile(staged.temporary, source.status.permissions);
    } while (made.error.failed() && made.cause == Cause::Exists && ++tries < nameTries);
    if (made.error.failed()) {
      const std::string tried = std::exchange(staged.temporary, std::string());
      if (file.replacing && made.cause == Cause::Denied) {
        staged.inPlace = true;  // the folder refuses new files, the file itself takes writing
        return {};
      }
      // Named by the folder: the temporary name means nothing to the user.
      return reworded(made.error, "open " + tried, "create a file in " + folder);
    }
    OpenFile out(files_, made.handle, staged.temporary);
    base::Error result = fill(file, in, source.status.size, out, staged.temporary);
    if (result.ok() && file.replacing) result = files_.carryOver(probe.get(), out.get(), file.destination);
    if (base::Error closed = out.close(); result.ok()) result = closed;
    if (result.failed()) {
      files_.remove(staged.temporary);
      return namedByDestination(result, std::exchange(staged.temporary, std::string()), file.destination);
    }
    written_.push_back(staged.temporary);
    return {};
  }

  base::Error stageFiles() {
    for (const PlannedFile& file : plan_.files) {
      if (stopped()) return interrupted();
      fileStarts(file);
      if (!file.inNewFolder.empty()) {
        if (base::Error written = writeNew(file); written.failed()) return written;
        ++progress_.filesDone;
        continue;
      }
      // A file to be written in place is staged without copying a byte: its bytes count when it is.
      Staged staged{&file, {}};
      const base::Error result = stage(file, staged);
      if (!staged.temporary.empty() || staged.inPlace || staged.leftAsIs) staged_.push_back(staged);
      if (result.failed()) return result;
      ++progress_.filesDone;
    }
    return {};
  }

  base::Error place(Staged& staged) {
    const PlannedFile& file = *staged.file;
    if (!file.replacing) {
      if (platform::Outcome renamed = files_.rename(staged.temporary, file.destination, Replace::No); renamed.failed()) {
        return renamed.error;
      }
      staged.temporary.clear();
      placed_.push_back({file.destination, {}, false});
      return {};
    }
    const std::string folder = base::parentFolder(file.destination);
    FileSystem::Replaced replaced;
    std::string kept;
    int tries = 0;
    do {
      kept = keptName(files_, folder);
      replaced = files_.replaceFile(staged.temporary, file.destination, kept);
    } while (replaced.error.failed() && replaced.cause == Cause::Exists && !replaced.keptAside && ++tries < nameTries);
    if (replaced.error.failed()) {
      if (replaced.keptAside) placed_.push_back({file.destination, kept, true});
      return replaced.error;
    }
    staged.temporary.clear();
    placed_.push_back({file.destination, kept, false});
    return {};
  }

  base::Error placeEverything() {
    for (Staged& staged : staged_) {
      if (staged.inPlace || staged.leftAsIs) continue;
      if (stopped()) return interrupted();
      if (base::Error placed = place(staged); placed.failed()) return placed;
    }
    for (const PlannedLink& link : plan_.links) {
      if (link.inNewFolder) continue;
      if (stopped()) return interrupted();
      if (platform::Outcome made = files_.makeLink(link.text, link.path); made.failed()) return made.error;
      placed_.push_back({link.path, {}, false});
    }
    for (NewTree& tree : newTrees_) {
      if (stopped()) return interrupted();
      if (platform::Outcome placed = files_.rename(tree.folder->staged, tree.folder->path, Replace::No); placed.failed()) {
        return placed.error;
      }
      tree.placed = true;
    }
    // A file held open elsewhere that already holds the payload's bytes keeps them; its bits follow
    // the payload's where they can be set.
    for (const Staged& staged : staged_) {
      if (!staged.leftAsIs) continue;
      const platform::StatusResult now = files_.status(staged.file->destination, platform::FollowLinks::No);
      const platform::StatusResult wanted = files_.status(staged.file->source, platform::FollowLinks::Yes);
      if (now.error.failed() || wanted.error.failed() || now.status.permissions == wanted.status.permissions) continue;
      if (files_.setBitsAt(staged.file->destination, wanted.status.permissions).ok()) {
        bitsOfFiles_.push_back({staged.file->destination, now.status.permissions});
      }
    }
    // Files that cannot be put back go last, once everything that can fail first has not.
    for (const Staged& staged : staged_) {
      if (!staged.inPlace) continue;
      if (stopped()) return interrupted();
      fileStarts(*staged.file);
      writtenInPlace_.push_back(staged.file->destination);
      if (base::Error written = writeInPlace(*staged.file); written.failed()) return written;
    }
    // Subfolders before their parents, so a read-only folder is filled before it takes its bits.
    for (auto folder = plan_.folders.rbegin(); folder != plan_.folders.rend(); ++folder) {
      if (folder->keepsBits) continue;
      if (stopped()) return interrupted();
      unsigned previous = 0;
      if (base::Error changed = files_.changeFolderBits(destination_, folder->steps, folder->permissions, previous);
          changed.failed()) {
        return changed;
      }
      if (previous != folder->permissions) bitsChanged_.push_back({&*folder, previous});
    }
    return {};
  }

  // Writes the source over the existing destination where it stands: opened, emptied, written, its
  // bits set to the source's.
  base::Error writeInPlace(const PlannedFile& file) {
    const platform::Opened source = files_.openForReading(file.source);
    if (source.error.failed()) return source.error;
    OpenFile in(files_, source.handle, file.source);
    const platform::Opened existing = files_.openForWriting(file.destination);
    if (existing.error.failed()) return existing.error;
    OpenFile out(files_, existing.handle, file.destination);
    if (base::Error emptied = files_.empty(out.get(), file.destination); emptied.failed()) return emptied;
    const platform::Copied copied =
        files_.copyContent(in.get(), file.source, out.get(), file.destination, source.status.size, chunkCounter(false));
    base::Error result = copied.error;
    if (result.ok() && (copied.longer || (source.status.size > 0 && copied.bytes != source.status.size))) {
      result = base::Error::failure("copy " + file.source + ": the file changed while it was copied");
    }
    if (result.ok() && existing.status.permissions != source.status.permissions) {
      result = files_.setBits(out.get(), source.status.permissions, file.destination);
    }
    if (base::Error closed = out.close(); result.ok()) result = closed;
    return result;
  }

  // --- Undo ---

  // Every step is tried even when an earlier one fails; what could not be undone is listed.
  std::vector<std::string> rollBack() {
    std::vector<std::string> left;
    for (auto change = bitsChanged_.rbegin(); change != bitsChanged_.rend(); ++change) {
      unsigned ignored = 0;
      if (base::Error back = files_.changeFolderBits(destination_, change->folder->steps, change->previous, ignored);
          back.failed()) {
        left.push_back(change->folder->path + " keeps its new permission bits (" + back.message() + ")");
      }
    }
    for (const FileBits& bits : bitsOfFiles_) {
      if (base::Error back = files_.setBitsAt(bits.path, bits.previous); back.failed()) {
        left.push_back(bits.path + " keeps its new permission bits (" + back.message() + ")");
      }
    }
    for (const std::string& path : writtenInPlace_) {
      left.push_back(path + " was written where it stands and holds the new content");
    }
    for (auto placed = placed_.rbegin(); placed != placed_.rend(); ++placed) {
      if (placed->kept.empty()) {
        if (platform::Outcome removed = files_.remove(placed->destination); removed.failed()) {
          left.push_back(placed->destination + " stayed (" + removed.error.message() + ")");
        }
        continue;
      }
      // The kept file is the one copy of the old content: it stays where it is unless it is back.
      const Replace over = placed->missing ? Replace::No : Replace::Yes;
      if (platform::Outcome back = files_.rename(placed->kept, placed->destination, over); back.failed()) {
        left.push_back(placed->destination + " was not put back; its old content is kept as " + placed->kept + " (" +
                       back.error.message() + ")");
      }
    }
    for (const Staged& staged : staged_) {
      if (staged.temporary.empty()) continue;
      if (platform::Outcome removed = files_.remove(staged.temporary); removed.failed()) {
        left.push_back(staged.temporary + " stayed (" + removed.error.message() + ")");
      }
    }
    for (auto tree = newTrees_.rbegin(); tree != newTrees_.rend(); ++tree) {
      const std::string& path = tree->placed ? tree->folder->path : tree->folder->staged;
      if (platform::Outcome removed = files_.removeTree(path); removed.failed() && removed.cause != Cause::Missing) {
        left.push_back(path + " stayed (" + removed.error.message() + ")");
      }
    }
    for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) {
      if (platform::Outcome removed = files_.removeFolder(*folder); removed.failed()) {
        left.push_back(*folder + " stayed (" + removed.error.message() + ")");
      }
    }
    return left;
  }

  base::Error rolledBack(const base::Error& failure) {
    const std::vector<std::string> left = rollBack();
    if (left.empty()) return failure;
    const std::string cause = failure.message() == interruptedText ? std::string("copy interrupted") : failure.message();
    return base::Error::failure(cause + "; the target could not be put back as it was: " + joined(left));
  }

  FileSystem& files_;
  const std::string source_;
  const std::string destination_;
  const CopyOptions options_;
  std::vector<HeldLock> locks_;
  CopyPlan plan_;
  CopyProgress progress_;
  std::uint64_t sinceReport_ = 0;
  std::vector<std::string> created_;  // missing parents of the destination
  std::vector<NewTree> newTrees_;
  std::vector<Staged> staged_;
  std::vector<Placed> placed_;
  std::vector<BitsChanged> bitsChanged_;
  std::vector<FileBits> bitsOfFiles_;
  std::vector<std::string> writtenInPlace_;
  std::vector<std::string> written_;  // new content, to be flushed before it is put in place
};

TreeCopy::TreeCopy(FileSystem& files, std::string source, std::string destination, CopyOptions options)
    : run_(std::make_unique<Run>(files, std::move(source), std::move(destination), std::move(options))) {}

TreeCopy::~TreeCopy() = default;

base::Error TreeCopy::run() { return run_->run(); }

base::Error copyTree(FileSystem& files, const std::string& source, const std::string& destination, CopyOptions options) {
  return TreeCopy(files, source, destination, std::move(options)).run();
}

}  // namespace transaction
