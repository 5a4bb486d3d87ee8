#pragma once

// What a tree copy will do, worked out before anything is changed: every folder to make or to merge
// into, every file to write or replace, every link to make. Everything that can be seen to fail
// beforehand (a folder where a file goes, a file where a folder goes, a link where something stands, a
// device, pipe or socket where a file goes, a link another user made where root would follow it, a
// target that is the payload itself) fails here, so a refused copy changes nothing.
//
// The plan is worked out through open folders, depth first: a folder is opened from its parent, its
// identity noted, and closed once its subtree is planned, so the folders held at once are bounded by
// the depth of the tree, not its width. The copy opens them again the same way and compares.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_system.h"

namespace transaction {

// How a folder is reached from its parent: the entry as it stands, or a link followed.
struct FolderStep {
  bool link = false;
  std::string name;
};

enum class FolderKind {
  Existing,       // stands already; written into
  MissingParent,  // a missing folder above the destination, made under its own name
  NewTop,         // the top of a subtree the copy makes: made under `staged`, renamed into place last
  New,            // inside a new subtree, made under its own name
};

struct PlannedFolder {
  std::string path;                  // what messages call it
  int parent = -1;                   // index in CopyPlan::folders; -1 for the first folder
  FolderStep step;                   // from the parent
  FolderKind kind = FolderKind::Existing;
  bool mirrored = false;             // a payload folder corresponds (its source: the same step in the source)
  unsigned permissions = 0;          // of the payload folder
  // The folder the user named keeps its own bits, and so does a folder reached through a link or
  // standing above the destination.
  bool keepsBits = true;
  std::string staged;                // NewTop: its temporary name in its parent
  platform::FileIdentity identity;   // Existing: as the plan saw it
  std::size_t firstFile = 0;         // the files planned before it come before it in copy order
};

struct PlannedFile {
  int folder = -1;            // the mirrored folder whose payload holds it
  std::string name;           // at the destination (and in the payload, unless `sourceName` says)
  std::string sourceName;     // a lone file's own name in the payload, when it differs
  std::string destination;    // what messages call the destination
  std::uint64_t size = 0;
  bool replacing = false;     // a regular file stands at the destination
  // The destination is a link to a file elsewhere: that file is written, in the folder the link
  // leads to (reached again by following the link, and compared), under `linkedName`.
  bool throughLink = false;
  std::string linkedName;
  platform::FileIdentity linkedFolder;
};

struct PlannedLink {
  int folder = -1;
  std::string name;
  std::string text;
};

// Asked before the plan writes into a folder that a link inside the destination leads to: the copy
// takes that folder's lock there. Busy: another deployment holds it; the plan then stops with
// `busyFolder` set.
struct FolderEntryAnswer {
  base::Error error;
  bool busy = false;
};
using FolderGate = std::function<FolderEntryAnswer(const platform::Folder& folder)>;

struct CopyPlan {
  base::Error error;
  std::string busyFolder;                  // the plan stopped at this folder, which another run holds
  unsigned newFolderPermissions = 0;       // for the folders the copy makes, before the payload's bits
  // Parents before their subfolders, depth first; the first is the deepest existing folder of the
  // destination (the one the copy locks), the destination itself when it exists.
  std::vector<PlannedFolder> folders;
  int sourceRoot = -1;                     // the folder whose source is the payload's own folder
  std::vector<PlannedFile> files;          // in copy order: ascending byte order, subtree by subtree
  std::vector<PlannedLink> links;
  std::uint64_t bytesTotal = 0;
};

// The refusal of a destination that is the payload's own folder or lies inside it.
inline constexpr const char* insidePayloadText = "target path lies inside the payload";

// `destination` is the destination path walked (platform::Walked: its folders top first, the deepest
// existing one last, all open; the names below them still to make; a file standing at its end);
// `source` the payload's open folder, or for a lone file its folder and `sourceFile` its name. A
// source that is a link was followed (the payload may be kept elsewhere); below it, links are copied
// as links. Links at the destination are followed as the walk follows them (root: only links root or
// the process's own user made). The plan closes the folders it opens; those handed in stay open.
CopyPlan planCopy(platform::FileSystem& files, const platform::Folder& source, const std::string& sourceFile,
                  const platform::Walked& destination, const std::string& destinationPath, const FolderGate& gate);

}  // namespace transaction
