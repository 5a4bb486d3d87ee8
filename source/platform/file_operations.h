#pragma once

// The few file-system steps the tree copier is built from. Each system implements them in its own
// file (file_operations_posix.cpp, file_operations_windows.cpp); the copy rules themselves (order,
// merge, when bits are set, what ends the run) live once, in tree_copier.cpp. Every failure is the
// platform's text naming the operation and the path.

#include <string>

#include "base/error.h"

namespace platform::files {

// Creates `path` and any missing parents with `permissions` (before the process's mask). A file
// standing where a folder should be is a failure.
Error makeFolders(const std::string& path, unsigned permissions);

// Sets the permission bits (on Windows: the read-only attribute when no write bit is set).
Error setPermissions(const std::string& path, unsigned permissions);

// Puts the content of the regular file `source` at `destination`, with the source's permission bits.
// Never leaves a partial file: the content goes to a temporary file in the destination's folder,
// which one rename puts in place; on any failure the temporary file is removed and the destination
// keeps its old content. An existing destination is first probed for writing, so a folder of that
// name, a read-only file or a file held open elsewhere fails before anything changes. A destination
// that is a symbolic link stays one: the file it names receives the content.
Error copyFile(const std::string& source, const std::string& destination);

struct LinkText {
  Error error;
  std::string text;
};
LinkText readLink(const std::string& path);

// Creates a symbolic link at `path` holding `text`; fails when anything exists there already.
Error makeLink(const std::string& text, const std::string& path);

}  // namespace platform::files
