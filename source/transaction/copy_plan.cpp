/*
 * Builds a CopyPlan by walking the payload depth first through open folders, checking each entry
 * against what stands at the destination before anything changes. planCopy seeds the plan with the
 * deepest existing destination folder and adds missing parents. It then either plans a lone file
 * itself or hands the source root to Planner::folder, which recurses through subfolder, file, link
 * and linkedFile. Every refusal goes through fail, which stores the error in the plan and returns
 * false so each caller unwinds at once. A busy gate sets busyFolder instead. HeldWalk and
 * HeldFolder close the folders the planner opens when the recursion leaves them.
 */
#include "transaction/copy_plan.h"

#include <algorithm>

namespace transaction {

namespace {

using platform::Cause;
using platform::FileKind;
using platform::Folder;
using platform::StatusResult;

// New folders start open to their owner's writes (they take the payload folder's bits once
// filled); the parent of a lone file is made open to all.
constexpr unsigned newFolderPermissions = 0755;
constexpr unsigned newParentOfFilePermissions = 0777;

base::Error neverReplaced(const std::string& path) {
  return base::Error::failure("replace " + path + ": a device, named pipe or socket is never replaced");
}

// Closes the folders of a walk when it goes out of scope.
class HeldWalk {
 public:
  HeldWalk(platform::FileSystem& files, platform::Walked walked) : files_(files), walked_(std::move(walked)) {}
  HeldWalk(const HeldWalk&) = delete;
  HeldWalk& operator=(const HeldWalk&) = delete;
  // Every folder of the walk is closed here, including the one subfolder and linkedFile keep
  // references to, so no such reference may outlive this object.
  ~HeldWalk() {
    for (Folder& folder : walked_.folders) files_.closeFolder(folder);
  }
  const platform::Walked& get() const { return walked_; }

 private:
  platform::FileSystem& files_;
  platform::Walked walked_;
};

// Closes one folder when it goes out of scope.
class HeldFolder {
 public:
  HeldFolder(platform::FileSystem& files, Folder folder) : files_(files), folder_(std::move(folder)) {}
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() { files_.closeFolder(folder_); }
  const Folder& get() const { return folder_; }

 private:
  platform::FileSystem& files_;
  Folder folder_;
};

class Planner {
 public:
  Planner(platform::FileSystem& files, CopyPlan& plan, const FolderGate& gate, platform::FileIdentity payload)
      : files_(files), plan_(plan), gate_(gate), payload_(payload) {}

  // A folder the copy writes into may not be the payload, however it was reached.
  bool notPayload(const platform::FileIdentity& identity) {
    // Only a known identity is compared; planCopy passes an empty FileIdentity when the payload is
    // a lone file.
    if (identity.known && identity == payload_) return fail(base::Error::failure(insidePayloadText));
    return true;
  }

  // Plans the payload folder `source` into plan folder `index`, open at `destination` when it
  // exists (nullptr inside a new subtree). False when the plan must stop (its error or busyFolder set).
  bool folder(int index, const Folder* destination, const Folder& source) {
    // Files are appended to plan_.files in the listing's order, so the copy order follows it.
    const platform::ListResult listing = files_.list(source);
    if (listing.error.failed()) return fail(listing.error);
    for (const platform::FolderEntry& entry : listing.entries) {
      switch (entry.kind) {
        case FileKind::NamedPipe: continue;  // skipped without a message
        case FileKind::Symlink:
          if (!link(index, destination, source, entry.name)) return false;
          break;
        case FileKind::Folder:
          // Its bits come with its opening: no separate look at it.
          if (!subfolder(index, destination, source, entry.name)) return false;
          break;
        case FileKind::Regular:
        // These are looked at again with status: one that status reports as a folder is planned as
        // a subfolder, anything else goes to file, which refuses every kind but regular and named
        // pipe.
        case FileKind::Other: {
          const StatusResult status = files_.status(source, entry.name);
          if (status.error.failed()) return fail(status.error);
          const bool ok = status.status.kind == FileKind::Folder
                              ? subfolder(index, destination, source, entry.name)
                              : file(index, destination, source, entry.name, status.status);
          if (!ok) return false;
          break;
        }
      }
    }
    return true;
  }

  bool subfolder(int parent, const Folder* destination, const Folder& source, const std::string& name) {
    const platform::FolderOpened below = files_.openFolder(source, name);
    if (below.error.failed()) return fail(below.error);
    PlannedFolder planned;
    planned.path = entryPath(parent, name);
    planned.parent = parent;
    planned.step = {false, name};
    planned.mirrored = true;
    planned.permissions = below.status.permissions;
    planned.keepsBits = false;
    // Counts the files planned before this folder, e.g. 3 when three files came earlier in the
    // walk.
    planned.firstFile = plan_.files.size();
    // The source folder stays open until this call returns, since the recursion below lists and
    // opens entries from it.
    const HeldFolder sourceFolder(files_, below.folder);
    // Taken before the push, so it is the position this folder gets in plan_.folders and the
    // parent index its children record.
    const int index = static_cast<int>(plan_.folders.size());
    // Inside a new subtree nothing stands at the destination, so no destination status is looked
    // up.
    if (destination == nullptr) {
      planned.kind = FolderKind::New;
      plan_.folders.push_back(std::move(planned));
      return folder(index, nullptr, sourceFolder.get());
    }
    const StatusResult own = files_.status(*destination, name);
    if (own.error.failed() && !own.missing) return fail(own.error);
    // A missing entry under an existing folder starts a new subtree: this folder is NewTop and
    // everything below it is New.
    if (own.missing) {
      planned.kind = FolderKind::NewTop;
      plan_.folders.push_back(std::move(planned));
      return folder(index, nullptr, sourceFolder.get());
    }
    // An existing folder is merged into; it is checked against the payload and its identity kept
    // so the copy can compare on reopening.
    if (own.status.kind == FileKind::Folder) {
      const platform::FolderOpened opened = files_.openFolder(*destination, name);
      if (opened.error.failed()) return fail(opened.error);
      const HeldFolder held(files_, opened.folder);
      if (!notPayload(opened.folder.identity)) return false;
      planned.identity = opened.folder.identity;
      plan_.folders.push_back(std::move(planned));
      return folder(index, &held.get(), sourceFolder.get());
    }
    // Anything else standing under that name, such as a file, refuses the copy.
    if (own.status.kind != FileKind::Symlink) return fail(platform::refusal("mkdir", planned.path, platform::Refusal::Exists));
    // A link to a folder: merged into where it leads, which keeps its bits and is locked like the
    // destination.
    const HeldWalk walked(files_, files_.followLink(*destination, name));
    if (walked.get().error.failed()) return fail(walked.get().error);
    // The link must end at an existing folder: a missing tail or an entry at its end is refused.
    if (!walked.get().missing.empty() || !walked.get().leaf.empty()) {
      return fail(platform::refusal("mkdir", planned.path, platform::Refusal::Exists));
    }
    // The folder the link leads to stays open while walked lives, which covers the recursion
    // below.
    const Folder& reached = walked.get().folders.back();
    if (!notPayload(reached.identity) || !enter(reached)) return false;
    planned.step.link = true;
    planned.keepsBits = true;
    planned.identity = reached.identity;
    plan_.folders.push_back(std::move(planned));
    return folder(index, &reached, sourceFolder.get());
  }

  bool file(int index, const Folder* destination, const Folder& source, const std::string& name,
            const platform::FileStatus& status) {
    const std::string shown = entryPath(index, name);
    if (status.kind == FileKind::NamedPipe) return true;
    if (status.kind != FileKind::Regular) {
      return fail(base::Error::failure("copy " + platform::entryPath(source, name) +
                                       ": a device, named pipe or socket in the payload is not copied"));
    }
    // In field order: folder, name, no sourceName, shown destination, size, not replacing, not
    // through a link, no linked name or folder.
    PlannedFile planned{index, name, {}, shown, status.size, false, false, {}, {}};
    // With no destination folder the file is new in a new subtree and nothing stands in its way.
    if (destination != nullptr) {
      const StatusResult existing = files_.status(*destination, name);
      if (existing.error.failed() && !existing.missing) return fail(existing.error);
      if (!existing.missing) {
        switch (existing.status.kind) {
          case FileKind::Regular: planned.replacing = true; break;
          case FileKind::Folder: return fail(platform::refusal("open", shown, platform::Refusal::IsAFolder));
          case FileKind::Symlink:
            if (!linkedFile(*destination, planned)) return false;
            break;
          default: return fail(neverReplaced(shown));
        }
      }
    }
    // Only files that pass every check count toward bytesTotal, e.g. sizes 10 and 20 give 30.
    plan_.bytesTotal += status.size;
    plan_.files.push_back(std::move(planned));
    return true;
  }

  // A destination file that is a link: the file it names is written, in the folder it lies in.
  bool linkedFile(const Folder& destination, PlannedFile& planned) {
    const HeldWalk walked(files_, files_.followLink(destination, planned.name));
    const platform::Walked& reached = walked.get();
    if (reached.error.failed()) return fail(reached.error);
    const std::string shown = planned.destination + " (a link to " +
                              (reached.leaf.empty() ? platform::entryPath(reached.folders.back(), reached.missing.empty() ? std::string() : reached.missing.front())
                                                    : platform::entryPath(reached.folders.back(), reached.leaf)) +
                              ")";
    // More than one missing name means the link leads through a folder that does not exist, which
    // the copy does not make.
    if (reached.missing.size() > 1) return fail(reached.error.ok() ? platform::refusal("open", shown, platform::Refusal::Exists) : reached.error);
    // No leaf and nothing missing: the link ends at a folder, which a file cannot replace.
    if (reached.missing.empty() && reached.leaf.empty()) {
      return fail(platform::refusal("open", planned.destination, platform::Refusal::IsAFolder));
    }
    if (!reached.leaf.empty() && reached.leafStatus.kind != FileKind::Regular) return fail(neverReplaced(shown));
    const Folder& folder = reached.folders.back();
    if (!notPayload(folder.identity)) return false;
    // A link into the folder being planned needs no gate; any other folder passes through enter.
    if (!(folder.identity == destination.identity) && !enter(folder)) return false;
    planned.throughLink = true;
    // A dangling link names a file still to be made there, written new; a link to an existing
    // regular file replaces it.
    planned.replacing = !reached.leaf.empty();
    planned.linkedName = reached.leaf.empty() ? reached.missing.front() : reached.leaf;
    planned.linkedFolder = folder.identity;
    // From here on, destination names the linked file rather than the link.
    planned.destination = platform::entryPath(folder, planned.linkedName);
    return true;
  }

  bool link(int index, const Folder* destination, const Folder& source, const std::string& name) {
    const platform::LinkText text = files_.readLink(source, name);
    if (text.error.failed()) return fail(text.error);
    if (destination != nullptr) {
      const StatusResult existing = files_.status(*destination, name);
      // Any entry standing under the link's name refuses the copy, another link included: links
      // are never merged or replaced.
      if (existing.error.ok()) return fail(platform::refusal("symlink", entryPath(index, name), platform::Refusal::Exists));
      // Only a missing entry lets the link be planned; any other status error is passed on.
      if (!existing.missing) return fail(existing.error);
    }
    plan_.links.push_back({index, name, text.text});
    return true;
  }

  // Passes the gate of a folder a link leads to, once per folder.
  bool enter(const Folder& folder) {
    // entered_ is searched by identity, so a folder reached through several links meets the gate
    // once.
    if (std::find(entered_.begin(), entered_.end(), folder.identity) != entered_.end()) return true;
    const FolderEntryAnswer answer = gate_(folder);
    // busy leaves plan_.error as it was; the caller sees busyFolder set instead.
    if (answer.busy) {
      plan_.busyFolder = folder.path;
      return false;
    }
    if (answer.error.failed()) return fail(answer.error);
    entered_.push_back(folder.identity);
    return true;
  }

  std::string entryPath(int folder, const std::string& name) const {
    // folder must be an index already pushed into plan_.folders.
    return base::joinPath(plan_.folders[static_cast<std::size_t>(folder)].path, name);
  }

  bool fail(base::Error error) {
    plan_.error = std::move(error);
    return false;
  }

 private:
  platform::FileSystem& files_;
  CopyPlan& plan_;
  const FolderGate& gate_;
  platform::FileIdentity payload_;
  std::vector<platform::FileIdentity> entered_;
};

}  // namespace

CopyPlan planCopy(platform::FileSystem& files, const Folder& source, const std::string& sourceFile,
                  const platform::Walked& destination, const std::string& destinationPath, const FolderGate& gate) {
  CopyPlan plan;
  plan.newFolderPermissions = sourceFile.empty() ? newFolderPermissions : newParentOfFilePermissions;
  // For a lone file there is no payload folder to stay out of, so an empty identity is passed.
  Planner planner(files, plan, gate, sourceFile.empty() ? source.identity : platform::FileIdentity{});
  // Every folder on the way to the destination is checked, so a destination inside the payload is
  // refused before anything else is looked at.
  for (const Folder& above : destination.folders) {
    if (!planner.notPayload(above.identity)) return plan;
  }
  // back() is the deepest existing folder; as folders[0] it keeps the defaults: Existing, no
  // parent, keepsBits true.
  const Folder& home = destination.folders.back();
  PlannedFolder first;
  first.path = home.path;
  first.identity = home.identity;
  plan.folders.push_back(first);

  if (!sourceFile.empty()) {
    // A lone file is written to the destination path itself, its folder made first if missing.
    const StatusResult status = files.status(source, sourceFile);
    if (status.error.failed()) {
      plan.error = status.error;
      return plan;
    }
    std::vector<std::string> parents = destination.missing;
    std::string name = destination.leaf;
    // Nothing stands at the end of the walk: the last missing name becomes the file's name, e.g.
    // missing {a, b} makes folder a and writes file b.
    if (name.empty()) {
      if (parents.empty()) {
        // Nothing missing and no leaf means the path names an existing folder.
        plan.error = platform::refusal("open", destinationPath, platform::Refusal::IsAFolder);
        return plan;
      }
      name = parents.back();
      parents.pop_back();
    }
    for (const std::string& parent : parents) {
      // Each missing parent hangs from the one pushed before it, forming a chain under folders[0].
      const int above = static_cast<int>(plan.folders.size()) - 1;
      PlannedFolder made;
      made.path = planner.entryPath(above, parent);
      made.parent = above;
      made.step = {false, parent};
      made.kind = FolderKind::MissingParent;
      plan.folders.push_back(std::move(made));
    }
    const int index = static_cast<int>(plan.folders.size()) - 1;
    // Something other than a regular file standing at the path is never replaced.
    if (!destination.leaf.empty() && destination.leafStatus.kind != FileKind::Regular) {
      plan.error = neverReplaced(destinationPath);
      return plan;
    }
    plan.sourceRoot = index;
    // replacing is true only when a file stood at the path; sourceName carries the payload's own
    // name.
    PlannedFile planned{index, name, sourceFile, destinationPath, status.status.size, !destination.leaf.empty(), false, {}, {}};
    plan.bytesTotal = planned.size;
    plan.files.push_back(std::move(planned));
    return plan;
  }

  // A tree is not copied onto a file standing at the path.
  if (!destination.leaf.empty()) {
    plan.error = platform::refusal("mkdir", destinationPath, platform::Refusal::Exists);
    return plan;
  }
  // The payload folder's own bits are taken here for the top mirrored folder.
  const StatusResult own = files.statusOf(source.handle, source.path);
  if (own.error.failed()) {
    plan.error = own.error;
    return plan;
  }
  if (destination.missing.empty()) {
    // The destination is mirrored and its payload bits noted, but keepsBits stays true, so it
    // keeps its own.
    plan.folders.front().mirrored = true;
    plan.folders.front().permissions = own.status.permissions;
    plan.sourceRoot = 0;
    // The result is not checked: on failure plan.error or busyFolder is already set, and the plan
    // goes back as it is.
    planner.folder(0, &home, source);
    return plan;
  }
  for (std::size_t i = 0; i < destination.missing.size(); ++i) {
    const int above = static_cast<int>(plan.folders.size()) - 1;
    const std::string& name = destination.missing[i];
    PlannedFolder made;
    made.path = planner.entryPath(above, name);
    made.parent = above;
    made.step = {false, name};
    made.kind = FolderKind::MissingParent;
    // Only the last missing name mirrors the payload, e.g. missing {x, y}: x is a MissingParent, y
    // a NewTop that takes the payload's bits.
    if (i + 1 == destination.missing.size()) {
      made.kind = FolderKind::NewTop;
      made.mirrored = true;
      made.permissions = own.status.permissions;
      made.keepsBits = false;
    }
    plan.folders.push_back(std::move(made));
  }
  // The source root is the last folder pushed, the NewTop just made.
  plan.sourceRoot = static_cast<int>(plan.folders.size()) - 1;
  planner.folder(plan.sourceRoot, nullptr, source);
  return plan;
}

}  // namespace transaction
