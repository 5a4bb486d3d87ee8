#pragma once

// What a tree copy will do, worked out before anything is changed: every folder to make or to merge
// into, every file to write or replace, every link to make. Everything that can be seen to fail
// beforehand (a folder where a file goes, a file where a folder goes, a link where something stands, a
// device, pipe or socket where a file goes, a link another user made where root would follow it)
// fails here, so a refused copy changes nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_system.h"

namespace transaction {

struct PlannedFolder {
  std::string path;
  std::vector<std::string> steps;  // folder names from the destination root down to this folder
  unsigned permissions = 0;        // of the payload folder
  bool create = false;             // missing: the copy makes it
  // The folder the user named keeps its own bits, and so does a folder reached through a link.
  bool keepsBits = false;
  // A folder the copy makes is made and filled under a temporary name (`staged`); the top folder
  // of each new subtree is renamed into place with all it holds, so its files need no rename each.
  std::string staged;
  bool subtreeTop = false;
};

struct PlannedFile {
  std::string source;
  std::string destination;  // symbolic links at the destination followed
  std::uint64_t size = 0;
  bool replacing = false;   // a regular file stands at the destination
  std::string inNewFolder;  // inside a folder the copy makes: written right here, under its own name
};

struct PlannedLink {
  std::string text;
  std::string path;
  bool inNewFolder = false;  // `path` lies inside a folder the copy makes, under its temporary name
};

// Asked before the plan looks into an existing folder it will write into (the folders of the
// destination, a folder a link leads to): the copy takes the folder's lock there. Busy: another
// deployment holds it; the plan then stops with `busyFolder` set.
struct FolderEntryAnswer {
  base::Error error;
  bool busy = false;
};
using FolderGate = std::function<FolderEntryAnswer(const std::string& folder)>;

struct CopyPlan {
  base::Error error;
  std::string busyFolder;                   // the plan stopped at this folder, which another run holds
  std::vector<std::string> missingParents;  // of the destination, top first, made before it
  unsigned newFolderPermissions = 0;        // for the folders the copy makes, before the payload's bits
  std::vector<PlannedFolder> folders;       // parents before their subfolders
  std::vector<PlannedFile> files;           // in copy order: ascending byte order, subtree by subtree
  std::vector<PlannedLink> links;
  std::vector<std::string> existingFolders; // existing folders written into, the gate passed for each
  std::uint64_t bytesTotal = 0;
};

// The name of a temporary entry of this process in `folder`: "<folder>/.kvn-tmp-<process>-<n>". A run
// that holds a folder's lock removes every such entry it finds there: the run that made it is gone.
inline constexpr const char* temporaryPrefix = ".kvn-tmp-";
std::string temporaryName(platform::FileSystem& files, const std::string& folder);
// The name under which a replaced file's old content is kept until the run ends: "<folder>/.kvn-kept-
// <process>-<n>". Never removed but by the run that made it, once its file is back or replaced for
// good: it may be the one copy of that content.
inline constexpr const char* keptPrefix = ".kvn-kept-";
std::string keptName(platform::FileSystem& files, const std::string& folder);

// `source` and `destination` are clean paths. A source that is a symbolic link is followed (the
// payload may be kept elsewhere); below it, links are copied as links. Links at the destination are
// followed, except, when the process runs as root, a link another user owns (neither root nor the
// process's user): the plan refuses it rather than let that user choose what root overwrites.
CopyPlan planCopy(platform::FileSystem& files, const std::string& source, const std::string& destination,
                  const FolderGate& gate);

}  // namespace transaction
