#include "platform/tree_copier.h"

#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "base/path.h"

namespace platform {

namespace {

// New folders start open to their owner's writes; they take the payload folder's bits once filled.
constexpr unsigned newFolderPermissions = 0755;
// The parent of a lone file, made before the file is written.
constexpr unsigned newParentPermissions = 0777;

// The totals known before the copy and what is done so far, reported to the caller's handler.
struct ProgressReport {
  const CopyProgressHandler& handler;
  CopyProgress progress;

  void fileStarts(const std::string& source) {
    progress.currentFile = source;
    if (handler) handler(progress);
  }
  void fileDone(std::uint64_t size) {
    progress.bytesDone += size;
    ++progress.filesDone;
  }
  void finished() {
    progress.currentFile.clear();
    if (handler) handler(progress);
  }
};

// Adds up the regular files under `source` (a link is not followed). Unreadable parts count as
// empty here; the copy itself reports them.
void countFiles(const std::string& source, const FileStatus& status, CopyProgress& totals);

Error copyEntry(const std::string& source, FileKind kind, const std::string& destination, ProgressReport& report);

// A folder's entry. The folder is clean already and a listed name holds no separator, so this is
// joinPath without cleaning the whole path again for every file.
std::string entryPath(const std::string& folder, const std::string& name) {
  const char separator = pathSeparator();
  if (!folder.empty() && (folder.back() == separator || folder.back() == '/')) return folder + name;
  return folder + separator + name;
}

void countFiles(const std::string& source, const FileStatus& status, CopyProgress& totals) {
  if (status.kind == FileKind::Regular || status.kind == FileKind::Other) {
    ++totals.filesTotal;
    totals.bytesTotal += status.size;
    return;
  }
  if (status.kind != FileKind::Folder) return;
  const ListResult listing = listFolder(source);
  for (const FolderEntry& entry : listing.entries) {
    const std::string path = entryPath(source, entry.name);
    const StatusResult entryStatus = queryStatus(path, FollowLinks::No);
    if (entryStatus.error.ok()) countFiles(path, entryStatus.status, totals);
  }
}

Error copyFolder(const std::string& source, const std::string& destination, ProgressReport& report) {
  const StatusResult sourceStatus = queryStatus(source, FollowLinks::No);
  if (sourceStatus.error.failed()) return sourceStatus.error;

  const StatusResult existing = queryStatus(destination, FollowLinks::Yes);
  if (existing.error.failed() && !existing.missing) return existing.error;
  if (existing.error.failed() || existing.status.kind != FileKind::Folder) {
    // Missing: created with its parents. A file in its place makes the creation fail.
    if (Error made = files::makeFolders(destination, newFolderPermissions); made.failed()) return made;
  }

  Error result;
  const ListResult listing = listFolder(source);
  if (listing.error.failed()) {
    result = listing.error;
  } else {
    // Sorted in ascending byte order; each subtree is done before the next entry.
    for (const FolderEntry& entry : listing.entries) {
      result = copyEntry(entryPath(source, entry.name), entry.kind, entryPath(destination, entry.name), report);
      if (result.failed()) break;
    }
  }
  // The folder takes the payload folder's bits when it is done, also when the run ends inside it.
  const Error bits = files::setPermissions(destination, sourceStatus.status.permissions);
  return result.failed() ? result : bits;
}

Error copyLink(const std::string& source, const std::string& destination) {
  const files::LinkText link = files::readLink(source);
  if (link.error.failed()) return link.error;
  return files::makeLink(link.text, destination);
}

Error copyEntry(const std::string& source, FileKind kind, const std::string& destination, ProgressReport& report) {
  switch (kind) {
    case FileKind::Folder: return copyFolder(source, destination, report);
    case FileKind::Symlink: return copyLink(source, destination);
    case FileKind::NamedPipe: return Error::success();  // skipped without a message
    case FileKind::Regular:
    case FileKind::Other: break;
  }
  report.fileStarts(source);
  Error copied = files::copyFile(source, destination);
  if (copied.ok()) report.fileDone(queryStatus(source, FollowLinks::No).status.size);
  return copied;
}

}  // namespace

Error copyTree(const std::string& givenSource, const std::string& givenDestination,
               const CopyProgressHandler& onProgress) {
  // Cleaned once here, so entry paths can be joined plainly; an empty path stays empty (missing).
  const std::string source = givenSource.empty() ? givenSource : cleanPath(givenSource);
  const std::string destination = givenDestination.empty() ? givenDestination : cleanPath(givenDestination);
  const StatusResult status = queryStatus(source, FollowLinks::No);
  if (status.error.failed()) return status.error;
  if (status.status.kind == FileKind::Regular || status.status.kind == FileKind::Other) {
    // A lone file is written to the destination path itself, its folder made first if missing.
    const std::string parent = parentFolder(destination);
    const StatusResult parentStatus = queryStatus(parent, FollowLinks::Yes);
    if (parentStatus.error.failed()) {
      if (!parentStatus.missing) return parentStatus.error;
      if (Error made = files::makeFolders(parent, newParentPermissions); made.failed()) return made;
    }
  }
  ProgressReport report{onProgress, {}};
  countFiles(source, status.status, report.progress);
  Error copied = copyEntry(source, status.status.kind, destination, report);
  if (copied.ok()) report.finished();
  return copied;
}

}  // namespace platform
