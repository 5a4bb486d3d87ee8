/*
 * Works out a whole copy before anything is written. planCopy checks the source, following a link
 * at the top, then hands a folder to Planner::folder or a lone file to Planner::file.
 * Planner::folder records each folder, lists it and recurses: links go to link() and files go to
 * file(), and every step appends to the one CopyPlan the Planner holds by reference. Entries
 * inside a folder the copy makes get paths under that folder's staged name and skip the checks
 * against the destination. The first failure stops the walk and becomes plan.error.
 */
#include "platform/copy_plan.h"

#include <algorithm>

#include "platform/file_operations.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "base/path.h"

namespace platform {

namespace {

// New folders start open to their owner's writes (they take the payload folder's bits once
// filled); the parent of a lone file is made open to all.
constexpr unsigned newFolderPermissions = 0755;
constexpr unsigned newParentOfFilePermissions = 0777;

// A folder's entry. The folder is clean already and a listed name holds no separator, so this is
// joinPath without cleaning the whole path again for every file.
std::string entryPath(const std::string& folder, const std::string& name) {
  const char separator = base::pathSeparator();
  // A trailing '/' or platform separator is not doubled. For example, folder "/a/" with name "b"
  // gives "/a/b", and folder "/a" gives "/a", the separator, then "b".
  if (!folder.empty() && (folder.back() == separator || folder.back() == '/')) return folder + name;
  return folder + separator + name;
}

base::Error neverReplaced(const std::string& path, const std::string& resolved) {
  // The link target is shown only when resolving changed the path.
  const std::string shown = resolved == path ? path : path + " (a link to " + resolved + ")";
  return base::Error::failure("replace " + shown + ": a device, named pipe or socket is never replaced");
}

class Planner {
 public:
  explicit Planner(CopyPlan& plan) : plan_(plan) {}

  // The missing folders above `path`, top first, for a destination whose own folder is missing.
  base::Error collectMissingParents(const std::string& path) {
    std::vector<std::string> missing;
    // Walks upward until an ancestor exists. If that ancestor is not a folder, the copy is
    // refused.
    for (std::string folder = base::parentFolder(path); !folder.empty(); folder = base::parentFolder(folder)) {
      const StatusResult status = queryStatus(folder, FollowLinks::Yes);
      if (status.error.ok()) {
        if (status.status.kind != FileKind::Folder) return files::refusal("mkdir", folder, files::Refusal::Exists);
        break;
      }
      // Only a missing ancestor is collected; any other status failure is returned as it stands.
      if (!status.missing) return status.error;
      missing.push_back(folder);
      // A root is its own parent, so the walk stops there instead of looping.
      if (base::parentFolder(folder) == folder) break;
    }
    // The walk collects parents bottom-up, so they are stored reversed. With /x existing and
    // destination /x/y/z/f, the walk finds /x/y/z then /x/y, and the plan holds /x/y then /x/y/z.
    // The list replaces any earlier one.
    plan_.missingParents.assign(missing.rbegin(), missing.rend());
    return base::Error::success();
  }

  // `stagedParent` is the temporary name of the parent folder when the copy makes it, else empty.
  base::Error folder(const std::string& source, unsigned permissions, const std::string& destination,
               const std::vector<std::string>& steps, const std::string& stagedParent, bool throughLink) {
    const bool parentMade = !stagedParent.empty();
    // A folder inside a made folder is itself made (create = parentMade), and it keeps its bits
    // only when reached through a link.
    PlannedFolder planned{destination, steps, permissions, parentMade, throughLink, {}, false};
    if (parentMade) {
      // The folder lies inside its parent's staged name, so it moves with the subtree top's rename
      // and is not a top itself.
      planned.staged = entryPath(stagedParent, base::baseName(destination));
    } else {
      const StatusResult own = queryStatus(destination, FollowLinks::No);
      StatusResult existing = own;
      // When the destination is a link, what it leads to decides: a link to a folder is merged
      // into.
      if (own.error.ok() && own.status.kind == FileKind::Symlink) existing = queryStatus(destination, FollowLinks::Yes);
      if (existing.error.failed() && !existing.missing) return existing.error;
      // A dangling link also counts as missing. The folder then starts a new subtree, staged under
      // a temporary name beside it.
      if (existing.missing) {
        planned.create = true;
        planned.subtreeTop = true;
        planned.staged = files::temporaryName(base::parentFolder(destination));
        // Only the named destination (no steps) gathers missing parents; a deeper folder's parent
        // is already present or planned.
        if (steps.empty()) {
          if (base::Error parents = collectMissingParents(destination); parents.failed()) return parents;
        }
      } else if (existing.status.kind != FileKind::Folder) {
        return files::refusal("mkdir", destination, files::Refusal::Exists);
      } else {
        // The named destination, a folder reached through a link and a folder that is itself a
        // link all keep their own bits.
        planned.keepsBits = steps.empty() || throughLink || own.status.kind == FileKind::Symlink;
        plan_.existingFolders.push_back(destination);
      }
    }
    // This stays empty for an existing folder, so its entries are checked against the destination
    // one by one.
    const std::string made = planned.staged;
    // False for the named destination itself, so only folders below a linked folder pass
    // throughLink down.
    const bool linked = planned.keepsBits && !steps.empty();
    plan_.folders.push_back(std::move(planned));

    const ListResult listing = listFolder(source);
    if (listing.error.failed()) return listing.error;
    for (const FolderEntry& entry : listing.entries) {
      const std::string from = entryPath(source, entry.name);
      const std::string to = entryPath(destination, entry.name);
      base::Error result;
      switch (entry.kind) {
        case FileKind::NamedPipe: continue;  // skipped without a message
        case FileKind::Symlink: result = link(from, to, made); break;
        case FileKind::Folder:
        case FileKind::Regular:
        case FileKind::Other: {
          // Queried again without following links, to get the permissions and size that file() and
          // folder() need.
          const StatusResult status = queryStatus(from, FollowLinks::No);
          if (status.error.failed()) return status.error;
          if (status.status.kind == FileKind::Folder) {
            std::vector<std::string> below = steps;
            below.push_back(entry.name);
            result = folder(from, status.status.permissions, to, below, made, linked);
          } else {
            result = file(from, status.status, to, made);
          }
          break;
        }
      }
      if (result.failed()) return result;
    }
    return base::Error::success();
  }

  base::Error file(const std::string& source, const FileStatus& status, const std::string& destination,
             const std::string& stagedParent) {
    if (status.kind == FileKind::NamedPipe) return base::Error::success();
    if (status.kind != FileKind::Regular) {
      return base::Error::failure("copy " + source + ": a device, named pipe or socket in the payload is not copied");
    }
    // The destination starts as given; for a file outside any new folder it is replaced below by
    // the path with links followed.
    PlannedFile planned{source, destination, status.size, false, {}};
    if (!stagedParent.empty()) {
      planned.inNewFolder = entryPath(stagedParent, base::baseName(destination));
    } else {
      const files::Destination resolved = files::resolveDestination(destination);
      if (resolved.error.failed()) return resolved.error;
      planned.destination = resolved.path;
      if (resolved.exists) {
        if (resolved.kind == FileKind::Folder) return files::refusal("open", destination, files::Refusal::IsAFolder);
        if (resolved.kind != FileKind::Regular) return neverReplaced(destination, resolved.path);
        planned.replacing = true;
      }
      // A link may lead into another folder: stale temporaries are looked for there too.
      const std::string resolvedFolder = base::parentFolder(resolved.path);
      // A file whose destination link leads into another folder records that folder. Duplicates
      // are removed in planCopy.
      if (resolvedFolder != base::parentFolder(destination)) plan_.existingFolders.push_back(resolvedFolder);
    }
    // Only regular files reach here, so bytesTotal is the sum of payload file sizes.
    plan_.bytesTotal += status.size;
    plan_.files.push_back(std::move(planned));
    return base::Error::success();
  }

  base::Error link(const std::string& source, const std::string& destination, const std::string& stagedParent) {
    const files::LinkText text = files::readLink(source);
    if (text.error.failed()) return text.error;
    if (!stagedParent.empty()) {
      // A new folder holds nothing yet, so nothing is checked.
      plan_.links.push_back({text.text, entryPath(stagedParent, base::baseName(destination)), true});
      return base::Error::success();
    }
    {
      const StatusResult existing = queryStatus(destination, FollowLinks::No);
      // Without following links, anything standing there refuses the link, even a dangling link.
      if (existing.error.ok()) return files::refusal("symlink", destination, files::Refusal::Exists);
      if (!existing.missing) return existing.error;
    }
    plan_.links.push_back({text.text, destination, false});
    return base::Error::success();
  }

 private:
  CopyPlan& plan_;
};

}  // namespace

CopyPlan planCopy(const std::string& source, const std::string& destination) {
  CopyPlan plan;
  Planner planner(plan);
  StatusResult status = queryStatus(source, FollowLinks::No);
  // A top-level link is followed, so the payload may lie elsewhere.
  if (status.error.ok() && status.status.kind == FileKind::Symlink) status = queryStatus(source, FollowLinks::Yes);
  if (status.error.failed()) {
    plan.error = status.error;
    return plan;
  }
  plan.newFolderPermissions = newFolderPermissions;
  if (status.status.kind == FileKind::Folder) {
    plan.error = planner.folder(source, status.status.permissions, destination, {}, {}, false);
  } else {
    // A lone file is written to the destination path itself, its folder made first if missing.
    const StatusResult parent = queryStatus(base::parentFolder(destination), FollowLinks::Yes);
    // Only a missing parent is tolerated; any other failure to query it becomes the plan's error.
    const bool parentMissing = parent.error.failed() && parent.missing;
    if (parent.error.failed() && !parentMissing) {
      plan.error = parent.error;
    } else if (parentMissing) {
      // Folders made for a lone file get 0777 instead of 0755.
      plan.newFolderPermissions = newParentOfFilePermissions;
      plan.error = planner.collectMissingParents(destination);
    }
    // The file is planned only if the parents were found without error.
    if (plan.error.ok()) plan.error = planner.file(source, status.status, destination, {});
  }
  // The same folder can be recorded several times (through links, or once per file), so the list
  // is sorted and deduplicated.
  std::sort(plan.existingFolders.begin(), plan.existingFolders.end());
  plan.existingFolders.erase(std::unique(plan.existingFolders.begin(), plan.existingFolders.end()),
                             plan.existingFolders.end());
  return plan;
}

}  // namespace platform
