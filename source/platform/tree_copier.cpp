#include "platform/tree_copier.h"

#include "platform/copy_plan.h"
#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/stop_request.h"

namespace platform {

namespace {

constexpr std::uint64_t progressStep = std::uint64_t{1} << 20;

base::Error interrupted() { return base::Error::failure("copy interrupted, the target is as it was"); }

// One copy, all or nothing: the plan first (nothing changes when it refuses), then every new
// content written beside its destination, then everything put in place. Each change is recorded as
// it is made, so a failure or a stop request at any step undoes them all, newest first.
class TreeCopy {
 public:
  TreeCopy(const std::string& source, const std::string& destination, const CopyProgressHandler& onProgress)
      : source_(source), destination_(destination), onProgress_(onProgress) {}

  base::Error run() {
    plan_ = planCopy(source_, destination_);
    if (plan_.error.failed()) return plan_.error;
    progress_.filesTotal = plan_.files.size();
    progress_.bytesTotal = plan_.bytesTotal;

    base::Error result = makeFolders();
    if (result.ok()) result = stageFiles();
    if (result.ok()) result = placeEverything();
    if (result.failed()) {
      rollBack();
      return result;
    }
    for (const Placed& placed : placed_) {
      if (!placed.kept.empty()) files::removeFile(placed.kept);
    }
    progress_.currentFile.clear();
    progress_.bytesDone = progress_.bytesTotal;
    report();
    return base::Error::success();
  }

 private:
  struct Staged {
    const PlannedFile* file;
    files::StagedFile staged;
  };
  struct Placed {
    std::string destination;
    std::string kept;
  };
  struct NewTree {
    const PlannedFolder* folder;  // the top folder of a subtree the copy makes
    bool placed;
  };
  struct BitsChanged {
    const PlannedFolder* folder;
    unsigned previous;
  };

  static bool stopped() { return stopReason() != 0; }

  void report() {
    if (onProgress_) onProgress_(progress_);
  }

  // Counts copied bytes, reports every progressStep of them, and answers whether to go on.
  files::ChunkHandler chunkCounter(bool stoppable) {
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

  // Missing parents of the destination are made where they go; every other new folder under its
  // temporary name, with the links it holds.
  base::Error makeFolders() {
    for (const std::string& parent : plan_.missingParents) {
      if (base::Error made = files::makeFolder(parent, plan_.newFolderPermissions); made.failed()) return made;
      created_.push_back(parent);
    }
    for (const std::string& folder : plan_.existingFolders) files::removeStaleTemporaries(folder);
    for (const PlannedFolder& folder : plan_.folders) {
      if (!folder.create) continue;
      if (base::Error made = files::makeFolder(folder.staged, plan_.newFolderPermissions); made.failed()) return made;
      if (folder.subtreeTop) newTrees_.push_back({&folder, false});
    }
    for (const PlannedLink& link : plan_.links) {
      if (!link.inNewFolder) continue;
      if (base::Error made = files::makeLink(link.text, link.path); made.failed()) return made;
    }
    return base::Error::success();
  }

  base::Error stageFiles() {
    for (const PlannedFile& file : plan_.files) {
      if (stopped()) return interrupted();
      fileStarts(file);
      if (!file.inNewFolder.empty()) {
        const base::Error written = files::writeNewFile(file.source, file.inNewFolder, chunkCounter(true));
        if (written.failed()) return stopped() ? interrupted() : written;
        ++progress_.filesDone;
        continue;
      }
      // A file to be written in place is staged without copying a byte: its bytes count when it is.
      files::StagedFile staged = files::stageFile(file.source, file.destination, file.replacing, chunkCounter(true));
      if (staged.error.failed()) return stopped() ? interrupted() : staged.error;
      staged_.push_back({&file, std::move(staged)});
      ++progress_.filesDone;
    }
    return base::Error::success();
  }

  base::Error placeEverything() {
    for (Staged& staged : staged_) {
      if (staged.staged.inPlace) continue;
      if (stopped()) return interrupted();
      std::string kept;
      const base::Error placed = files::placeFile(staged.staged.temporary, staged.file->destination, staged.file->replacing, kept);
      if (placed.failed()) return placed;
      staged.staged.temporary.clear();
      placed_.push_back({staged.file->destination, kept});
    }
    for (const PlannedLink& link : plan_.links) {
      if (link.inNewFolder) continue;
      if (stopped()) return interrupted();
      if (base::Error made = files::makeLink(link.text, link.path); made.failed()) return made;
      placed_.push_back({link.path, {}});
    }
    for (NewTree& tree : newTrees_) {
      if (stopped()) return interrupted();
      if (base::Error placed = files::placeFolder(tree.folder->staged, tree.folder->path); placed.failed()) return placed;
      tree.placed = true;
    }
    // Files that cannot be put back go last, once everything that can fail first has not.
    for (const Staged& staged : staged_) {
      if (!staged.staged.inPlace) continue;
      if (stopped()) return interrupted();
      fileStarts(*staged.file);
      const base::Error written = files::writeInPlace(staged.file->source, staged.file->destination, chunkCounter(false));
      if (written.failed()) return written;
    }
    // Subfolders before their parents, so a read-only folder is filled before it takes its bits.
    for (auto folder = plan_.folders.rbegin(); folder != plan_.folders.rend(); ++folder) {
      if (folder->keepsBits) continue;
      if (stopped()) return interrupted();
      unsigned previous = 0;
      const base::Error changed = files::changeFolderBits(destination_, folder->steps, folder->permissions, previous);
      if (changed.failed()) return changed;
      if (previous != folder->permissions) bitsChanged_.push_back({&*folder, previous});
    }
    return base::Error::success();
  }

  // Best effort: every step is tried even when an earlier one fails.
  void rollBack() {
    for (auto change = bitsChanged_.rbegin(); change != bitsChanged_.rend(); ++change) {
      unsigned ignored = 0;
      files::changeFolderBits(destination_, change->folder->steps, change->previous, ignored);
    }
    for (auto placed = placed_.rbegin(); placed != placed_.rend(); ++placed) {
      files::putBack(placed->destination, placed->kept);
    }
    for (const Staged& staged : staged_) {
      if (!staged.staged.temporary.empty()) files::removeFile(staged.staged.temporary);
    }
    for (auto tree = newTrees_.rbegin(); tree != newTrees_.rend(); ++tree) {
      files::removeTree(tree->placed ? tree->folder->path : tree->folder->staged);
    }
    for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) files::removeFolder(*folder);
  }

  const std::string& source_;
  const std::string& destination_;
  const CopyProgressHandler& onProgress_;
  CopyPlan plan_;
  CopyProgress progress_;
  std::uint64_t sinceReport_ = 0;
  std::vector<std::string> created_;  // missing parents of the destination
  std::vector<NewTree> newTrees_;
  std::vector<Staged> staged_;
  std::vector<Placed> placed_;
  std::vector<BitsChanged> bitsChanged_;
};

}  // namespace

base::Error copyTree(const std::string& givenSource, const std::string& givenDestination,
               const CopyProgressHandler& onProgress) {
  // Cleaned once here, so entry paths can be joined plainly; an empty path stays empty (missing).
  const std::string source = givenSource.empty() ? givenSource : base::cleanPath(givenSource);
  const std::string destination = givenDestination.empty() ? givenDestination : base::cleanPath(givenDestination);
  return TreeCopy(source, destination, onProgress).run();
}

}  // namespace platform
