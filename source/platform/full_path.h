#pragma once

#include <string>

namespace platform {

// The path as the system opens it. On Windows the drive-relative forms ("Z:", "C:dir") are made full
// against that drive's current folder and trailing dots and blanks are dropped, exactly as the file
// functions do it; so a folder that a status query accepted is the folder written to. On POSIX the
// path is made absolute and walked as the system walks it: a symbolic link is followed before a ".."
// after it is applied (so "link/../x" is beside what the link names), and only the part that does
// not exist yet is cleaned by its text.
std::string fullPath(const std::string& path);

// The path made absolute against the current folder by its text alone: on POSIX nothing on it is
// resolved (links and ".." are left for whoever walks it, element by element, as the copy does); on
// Windows, which takes ".." by its text, the same as fullPath.
std::string absolutePath(const std::string& path);

// The absolute path with every symbolic link (on Windows also every junction) resolved. When the
// path ends in entries that do not exist yet, the deepest existing folder on it is resolved and the
// rest appended as written. Falls back to the cleaned full path when nothing on it can be resolved.
std::string resolvedPath(const std::string& path);

// Whether `path` (links resolved) is the existing folder `folder` or lies under it, judged by the
// identity on disk (volume and entry number) of each folder that holds it rather than by names: so
// the folder is still recognised where it is mounted a second time (a bind mount, a volume mounted
// in a folder) or named another way. False when `folder` does not exist or its file system numbers
// no entries (then only names can tell).
bool isSameFolderOrInside(const std::string& path, const std::string& folder);

}  // namespace platform
