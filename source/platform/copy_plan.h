#pragma once

// What a tree copy will do, worked out before anything is changed: every folder to make or to
// merge into, every file to write or replace, every link to make. Everything that can be seen to
// fail beforehand (a folder where a file goes, a file where a folder goes, a link where something
// stands, a device, pipe or socket where a file goes) fails here, so a refused copy changes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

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

struct CopyPlan {
  base::Error error;
  std::vector<std::string> missingParents;  // of the destination, top first, made before it
  unsigned newFolderPermissions = 0;        // for the folders the copy makes, before the payload's bits
  std::vector<PlannedFolder> folders;       // parents before their subfolders
  std::vector<PlannedFile> files;           // in copy order: ascending byte order, subtree by subtree
  std::vector<PlannedLink> links;
  std::vector<std::string> existingFolders; // folders written into that exist already
  std::uint64_t bytesTotal = 0;
};

// `source` and `destination` are clean paths. A source that is a symbolic link is followed (the
// payload may be kept elsewhere); below it, links are copied as links.
CopyPlan planCopy(const std::string& source, const std::string& destination);

}  // namespace platform
