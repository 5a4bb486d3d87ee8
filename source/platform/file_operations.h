#pragma once

// The file-system steps the tree copier is built from. Each system implements them in its own
// files (file_operations_posix.cpp and file_copy_posix.cpp, file_operations_windows.cpp); the copy
// rules themselves (order, merge, what is checked first, how a failure is undone) live once, in
// copy_plan.cpp and tree_copier.cpp. Every failure is the platform's text naming the operation and
// the path.
//
// Temporary files of the copier are named ".kvn-tmp-<process>-<number>" and live beside the file
// they stand for, so that a later run can find and remove those a killed run left behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_status.h"

namespace platform::files {

// The name prefix of every temporary file the copier makes.
inline constexpr const char* temporaryPrefix = ".kvn-tmp-";

// Told the bytes just copied; answers false when the copy must stop now (a stop was requested).
using ChunkHandler = std::function<bool(std::uint64_t bytes)>;

// Where a payload file's content goes: `path` once symbolic links are followed (a destination that
// is a link stays one and the file it names is written), what stands there, and a failure of the
// status query other than a missing entry.
struct Destination {
  base::Error error;
  std::string path;
  bool exists = false;
  FileKind kind = FileKind::Other;  // of what stands at `path` when it exists
};
Destination resolveDestination(const std::string& path);

// A fresh name of the copier's temporary naming in `folder` (nothing is made there).
std::string temporaryName(const std::string& folder);

// Creates the one folder `path` (its parent must exist) with `permissions` before the process's mask.
base::Error makeFolder(const std::string& path, unsigned permissions);

// Renames the folder `staged` to `destination`, which must not exist.
base::Error placeFolder(const std::string& staged, const std::string& destination);

// Removes the tree at `path` (a folder the copy made, with everything in it); links are removed,
// never followed. Failures are ignored, as this only tidies up.
void removeTree(const std::string& path);

// Sets the permission bits of the folder reached from `root` through the folder names `steps`
// (none: `root` itself), going through each opened folder and never through a symbolic link, so a
// link swapped in during the run is refused rather than followed. `previous` receives the bits the
// folder had. On Windows the bits are the read-only attribute.
base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned permissions,
                       unsigned& previous);

// A payload file's content written beside its destination, not yet in place.
struct StagedFile {
  base::Error error;
  std::string temporary;  // empty when writing in place
  // No temporary file can be made in the destination's folder, but the existing destination file
  // takes writing: it will be written where it stands (and cannot be put back on a failure).
  bool inPlace = false;
};

// Writes the content of the regular file `source` to a new temporary file beside `destination` (a
// path resolveDestination gave), with the source's permission bits and, when `replacing`, the owner
// and group of the file it replaces wherever the process may set them. An existing destination must
// be a regular file that takes writing (a read-only file, a file held open elsewhere, a device or a
// pipe fails here, before anything changes). On a failure nothing is left behind.
StagedFile stageFile(const std::string& source, const std::string& destination, bool replacing,
                     const ChunkHandler& onChunk);

// Writes the content of the regular file `source` to the new file `path` (in a folder the copy made),
// with the source's permission bits. On a failure nothing is left behind.
base::Error writeNewFile(const std::string& source, const std::string& path, const ChunkHandler& onChunk);

// Puts a staged file in place by one rename. An existing destination is first kept aside under a
// temporary name given in `kept` (a second link where the file system allows, so the destination
// never goes missing), for putBack or forget.
base::Error placeFile(const std::string& temporary, const std::string& destination, bool replacing, std::string& kept);

// Undoes placeFile: the kept file returns to `destination`, or a new destination is removed.
base::Error putBack(const std::string& destination, const std::string& kept);

// Writes `source` over the existing regular file `destination` where it stands: opened, emptied,
// written, its bits set to the source's.
base::Error writeInPlace(const std::string& source, const std::string& destination, const ChunkHandler& onChunk);

// Removes a file or a symbolic link (not a folder); failures are ignored, as this only tidies up.
void removeFile(const std::string& path);
// Removes an empty folder; failures are ignored.
void removeFolder(const std::string& path);

// Removes the entries of the copier's temporary naming in `folder` (left by a run that was killed),
// a folder of that naming with all it holds. Nothing of another name is touched.
void removeStaleTemporaries(const std::string& folder);

// The platform's text for a failure the copy sees coming before it tries the operation, so it can
// refuse before anything changes: something stands where a link or folder goes, a folder stands
// where a file goes.
enum class Refusal { Exists, IsAFolder };
base::Error refusal(const std::string& operation, const std::string& path, Refusal why);

struct LinkText {
  base::Error error;
  std::string text;
};
LinkText readLink(const std::string& path);

// Creates a symbolic link at `path` holding `text`; fails when anything exists there already.
base::Error makeLink(const std::string& text, const std::string& path);

}  // namespace platform::files
