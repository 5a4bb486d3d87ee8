#include "transaction/copy_plan.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "base/path.h"

namespace transaction {

namespace {

using platform::FileKind;
using platform::FollowLinks;
using platform::StatusResult;

// New folders start open to their owner's writes (they take the payload folder's bits once
// filled); the parent of a lone file is made open to all.
constexpr unsigned newFolderPermissions = 0755;
constexpr unsigned newParentOfFilePermissions = 0777;
constexpr int linkHops = 40;

// A folder's entry. The folder is clean already and a listed name holds no separator, so this is
// joinPath without cleaning the whole path again for every file.
std::string entryPath(const std::string& folder, const std::string& name) {
  const char separator = base::pathSeparator();
  if (!folder.empty() && (folder.back() == separator || folder.back() == '/')) return folder + name;
  return folder + separator + name;
}

base::Error neverReplaced(const std::string& path, const std::string& resolved) {
  const std::string shown = resolved == path ? path : path + " (a link to " + resolved + ")";
  return base::Error::failure("replace " + shown + ": a device, named pipe or socket is never replaced");
}

base::Error foreignLink(const std::string& path) {
  return base::Error::failure("follow " + path + ": a link that another user owns is never followed by root");
}

bool isAbsolute(const std::string& path) {
  if (base::nativePathStyle() == base::PathStyle::Posix) return !path.empty() && path.front() == '/';
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// Where a payload file's content goes: `path` once links are followed (a destination that is a link
// stays one and the file it names is written), what stands there.
struct Destination {
  base::Error error;
  std::string path;
  bool exists = false;
  FileKind kind = FileKind::Other;
};

class Planner {
 public:
  Planner(platform::FileSystem& files, CopyPlan& plan, const FolderGate& gate)
      : files_(files), plan_(plan), gate_(gate), user_(files.user()) {}

  // Root may follow a link only where root or the process's own user made it.
  base::Error mayFollow(const std::string& link, const platform::FileStatus& status) const {
    if (!user_.privileged || status.owner < 0 || status.owner == 0 || status.owner == user_.id) return {};
    return foreignLink(link);
  }

  // Passes the gate of an existing folder once; false (with the plan's error or busyFolder set) when
  // the plan must stop.
  bool enter(const std::string& folder) {
    if (std::find(plan_.existingFolders.begin(), plan_.existingFolders.end(), folder) != plan_.existingFolders.end()) {
      return true;
    }
    const FolderEntryAnswer answer = gate_(folder);
    if (answer.busy) {
      plan_.busyFolder = folder;
      return false;
    }
    if (answer.error.failed()) {
      plan_.error = answer.error;
      return false;
    }
    plan_.existingFolders.push_back(folder);
    return true;
  }

  Destination resolve(const std::string& given) {
    std::string path = given;
    for (int hop = 0; hop < linkHops; ++hop) {
      const StatusResult status = files_.status(path, FollowLinks::No);
      if (status.error.failed()) {
        if (status.missing) return {base::Error{}, path, false, FileKind::Other};
        return {status.error, path, false, FileKind::Other};
      }
      if (status.status.kind != FileKind::Symlink) return {base::Error{}, path, true, status.status.kind};
      if (base::Error refused = mayFollow(path, status.status); refused.failed()) return {refused, path, true, FileKind::Symlink};
      // POSIX systems take a link's `..` after the links before it; Windows takes `..` by its text,
      // before the file system sees the path, as the join below does.
      if (base::nativePathStyle() == base::PathStyle::Posix && isAbsolute(given)) return walk(given);
      const platform::LinkText link = files_.readLink(path);
      if (link.error.failed()) return {link.error, path, true, FileKind::Symlink};
      path = isAbsolute(link.text) ? base::cleanPath(link.text) : base::joinPath(base::parentFolder(path), link.text);
    }
    return {base::Error::failure("open " + given + ": too many levels of symbolic links"), path, true, FileKind::Symlink};
  }

  // POSIX: `path` followed as the system follows it, element by element: a link is replaced by its
  // text before the elements after it are looked at, so `..` after a link leaves the folder the link
  // leads to, not the folder that holds the link. Every link on the way must be one root may follow.
  Destination walk(const std::string& given) {
    std::deque<std::string> left = base::posixElements(given);
    std::string resolved = "/";
    FileKind kind = FileKind::Folder;
    int hops = 0;
    while (!left.empty()) {
      const std::string element = std::move(left.front());
      left.pop_front();
      if (element == ".") continue;
      if (element == "..") {
        resolved = base::parentFolder(resolved);
        kind = FileKind::Folder;
        continue;
      }
      const std::string next = entryPath(resolved, element);
      const StatusResult status = files_.status(next, FollowLinks::No);
      if (status.error.failed()) {
        // Below a missing element nothing is a link: the rest is the path the copy makes, unless a
        // `..` would step back over the missing folder, which the system refuses too.
        const bool climbs = std::find(left.begin(), left.end(), "..") != left.end();
        if (!status.missing || climbs) return {status.error, next, false, FileKind::Other};
        std::string path = next;
        for (const std::string& rest : left) {
          if (rest != ".") path = entryPath(path, rest);
        }
        return {base::Error{}, path, false, FileKind::Other};
      }
      if (status.status.kind != FileKind::Symlink) {
        resolved = next;
        kind = status.status.kind;
        continue;
      }
      if (++hops > linkHops) {
        return {base::Error::failure("open " + given + ": too many levels of symbolic links"), next, true, FileKind::Symlink};
      }
      if (base::Error refused = mayFollow(next, status.status); refused.failed()) return {refused, next, true, FileKind::Symlink};
      const platform::LinkText link = files_.readLink(next);
      if (link.error.failed()) return {link.error, next, true, FileKind::Symlink};
      if (isAbsolute(link.text)) resolved = "/";
      const std::deque<std::string> inserted = base::posixElements(link.text);
      left.insert(left.begin(), inserted.begin(), inserted.end());
    }
    return {base::Error{}, resolved, true, kind};
  }

  // The missing folders above `path`, top first, for a destination whose own folder is missing.
  base::Error collectMissingParents(const std::string& path) {
    std::vector<std::string> missing;
    for (std::string folder = base::parentFolder(path); !folder.empty(); folder = base::parentFolder(folder)) {
      const StatusResult status = files_.status(folder, FollowLinks::Yes);
      if (status.error.ok()) {
        if (status.status.kind != FileKind::Folder) return platform::refusal("mkdir", folder, platform::Refusal::Exists);
        break;
      }
      if (!status.missing) return status.error;
      missing.push_back(folder);
      if (base::parentFolder(folder) == folder) break;
    }
    plan_.missingParents.assign(missing.rbegin(), missing.rend());
    return {};
  }

  // The existing folder in which the copy makes `folder` or the first of its missing parents.
  std::string existingHome(const std::string& folder) const {
    return plan_.missingParents.empty() ? folder : base::parentFolder(plan_.missingParents.front());
  }

  // `stagedParent` is the temporary name of the parent folder when the copy makes it, else empty.
  // False when the plan must stop (its error or busyFolder set).
  bool folder(const std::string& source, unsigned permissions, const std::string& destination,
              const std::vector<std::string>& steps, const std::string& stagedParent, bool throughLink) {
    const bool parentMade = !stagedParent.empty();
    PlannedFolder planned{destination, steps, permissions, parentMade, throughLink, {}, false};
    if (parentMade) {
      planned.staged = entryPath(stagedParent, base::baseName(destination));
    } else {
      const StatusResult own = files_.status(destination, FollowLinks::No);
      StatusResult existing = own;
      if (own.error.ok() && own.status.kind == FileKind::Symlink) {
        if (base::Error refused = mayFollow(destination, own.status); refused.failed()) return fail(refused);
        existing = files_.status(destination, FollowLinks::Yes);
      }
      if (existing.error.failed() && !existing.missing) return fail(existing.error);
      if (existing.missing) {
        planned.create = true;
        planned.subtreeTop = true;
        const std::string parent = base::parentFolder(destination);
        if (steps.empty()) {
          if (base::Error parents = collectMissingParents(destination); parents.failed()) return fail(parents);
        }
        // The new subtree is made beside its place, in its parent; missing parents of the destination
        // are made in the deepest folder that exists.
        if (!enter(existingHome(parent))) return false;
        planned.staged = temporaryName(files_, parent);
      } else if (existing.status.kind != FileKind::Folder) {
        return fail(platform::refusal("mkdir", destination, platform::Refusal::Exists));
      } else {
        planned.keepsBits = steps.empty() || throughLink || own.status.kind == FileKind::Symlink;
        if (!enter(destination)) return false;
      }
    }
    const std::string made = planned.staged;
    const bool linked = planned.keepsBits && !steps.empty();
    plan_.folders.push_back(std::move(planned));

    const platform::ListResult listing = files_.list(source);
    if (listing.error.failed()) return fail(listing.error);
    for (const platform::FolderEntry& entry : listing.entries) {
      const std::string from = entryPath(source, entry.name);
      const std::string to = entryPath(destination, entry.name);
      switch (entry.kind) {
        case FileKind::NamedPipe: continue;  // skipped without a message
        case FileKind::Symlink:
          if (!link(from, to, made)) return false;
          break;
        case FileKind::Folder:
        case FileKind::Regular:
        case FileKind::Other: {
          const StatusResult status = files_.status(from, FollowLinks::No);
          if (status.error.failed()) return fail(status.error);
          if (status.status.kind == FileKind::Folder) {
            std::vector<std::string> below = steps;
            below.push_back(entry.name);
            if (!folder(from, status.status.permissions, to, below, made, linked)) return false;
          } else if (!file(from, status.status, to, made)) {
            return false;
          }
          break;
        }
      }
    }
    return true;
  }

  bool file(const std::string& source, const platform::FileStatus& status, const std::string& destination,
            const std::string& stagedParent) {
    if (status.kind == FileKind::NamedPipe) return true;
    if (status.kind != FileKind::Regular) {
      return fail(base::Error::failure("copy " + source + ": a device, named pipe or socket in the payload is not copied"));
    }
    PlannedFile planned{source, destination, status.size, false, {}};
    if (!stagedParent.empty()) {
      planned.inNewFolder = entryPath(stagedParent, base::baseName(destination));
    } else {
      const Destination resolved = resolve(destination);
      if (resolved.error.failed()) return fail(resolved.error);
      planned.destination = resolved.path;
      if (resolved.exists) {
        if (resolved.kind == FileKind::Folder) return fail(platform::refusal("open", destination, platform::Refusal::IsAFolder));
        if (resolved.kind != FileKind::Regular) return fail(neverReplaced(destination, resolved.path));
        planned.replacing = true;
      }
      // A link may lead into another folder: it is written into too, so it is entered (locked, and
      // looked at for stale temporaries) like the folders of the destination.
      const std::string resolvedFolder = base::parentFolder(resolved.path);
      if (resolvedFolder != base::parentFolder(destination) && !enter(resolvedFolder)) return false;
    }
    plan_.bytesTotal += status.size;
    plan_.files.push_back(std::move(planned));
    return true;
  }

  bool link(const std::string& source, const std::string& destination, const std::string& stagedParent) {
    const platform::LinkText text = files_.readLink(source);
    if (text.error.failed()) return fail(text.error);
    if (!stagedParent.empty()) {
      plan_.links.push_back({text.text, entryPath(stagedParent, base::baseName(destination)), true});
      return true;
    }
    const StatusResult existing = files_.status(destination, FollowLinks::No);
    if (existing.error.ok()) return fail(platform::refusal("symlink", destination, platform::Refusal::Exists));
    if (!existing.missing) return fail(existing.error);
    plan_.links.push_back({text.text, destination, false});
    return true;
  }

  bool fail(base::Error error) {
    plan_.error = std::move(error);
    return false;
  }

 private:
  platform::FileSystem& files_;
  CopyPlan& plan_;
  const FolderGate& gate_;
  platform::ProcessUser user_;
};

}  // namespace

namespace {

std::string numberedName(platform::FileSystem& files, const std::string& folder, const char* prefix) {
  static std::atomic<unsigned> counter{0};
  return base::joinPath(folder, prefix + std::to_string(files.processNumber()) + "-" + std::to_string(counter++));
}

}  // namespace

std::string temporaryName(platform::FileSystem& files, const std::string& folder) {
  return numberedName(files, folder, temporaryPrefix);
}

std::string keptName(platform::FileSystem& files, const std::string& folder) {
  return numberedName(files, folder, keptPrefix);
}

CopyPlan planCopy(platform::FileSystem& files, const std::string& source, const std::string& destination,
                  const FolderGate& gate) {
  CopyPlan plan;
  Planner planner(files, plan, gate);
  StatusResult status = files.status(source, FollowLinks::No);
  if (status.error.ok() && status.status.kind == FileKind::Symlink) status = files.status(source, FollowLinks::Yes);
  if (status.error.failed()) {
    plan.error = status.error;
    return plan;
  }
  plan.newFolderPermissions = newFolderPermissions;
  if (status.status.kind == FileKind::Folder) {
    planner.folder(source, status.status.permissions, destination, {}, {}, false);
  } else {
    // A lone file is written to the destination path itself, its folder made first if missing.
    const std::string parent = base::parentFolder(destination);
    const StatusResult parentStatus = files.status(parent, FollowLinks::Yes);
    const bool parentMissing = parentStatus.error.failed() && parentStatus.missing;
    if (parentStatus.error.failed() && !parentMissing) {
      plan.error = parentStatus.error;
    } else if (parentMissing) {
      plan.newFolderPermissions = newParentOfFilePermissions;
      plan.error = planner.collectMissingParents(destination);
    }
    if (plan.error.ok() && !planner.enter(planner.existingHome(parent))) return plan;
    if (plan.error.ok()) planner.file(source, status.status, destination, {});
  }
  return plan;
}

}  // namespace transaction
