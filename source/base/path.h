#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace base {

// Path rules are chosen by style rather than by the host, so the Windows rules are testable anywhere.
enum class PathStyle { Posix, Windows };

PathStyle nativePathStyle();
char pathSeparator(PathStyle style = nativePathStyle());

// Lexical cleaning: repeated and trailing separators dropped, "." and ".." resolved without touching
// the file system, an empty path becomes ".". In the Windows style forward slashes become
// backslashes and a drive ("C:") or share ("\\host\share") prefix is kept as the volume, and so
// is a device or extended prefix with what it names ("\\.\C:", "\\?\UNC\host\share",
// "\\.\PIPE"): cleaning must never turn "\\.\Z:\dir" into the folder "\Z:\dir".
std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle());

// Joins with the style's separator, then cleans. Empty elements are skipped.
std::string joinPath(std::string_view folder, std::string_view name, PathStyle style = nativePathStyle());

// All but the last element, cleaned ("." when there is none); the folder that holds a path.
std::string parentFolder(std::string_view path, PathStyle style = nativePathStyle());

// The last element after trailing separators are dropped ("." for an empty path).
std::string baseName(std::string_view path, PathStyle style = nativePathStyle());

// The elements of a POSIX path between its slashes, empty ones dropped: "/a//b/" gives "a", "b". For
// walking a path element by element as the system does ("." and ".." kept for the walker).
std::deque<std::string> posixElements(std::string_view path);

// True when `path` is `folder` or lies inside it, comparing cleaned texts element by element (letter
// case aside in the Windows style, where the file systems ignore it). Links are not resolved here.
bool isSameOrInside(std::string_view path, std::string_view folder, PathStyle style = nativePathStyle());

// How a Windows path reaches past the folders of drives and shares, judged on its text alone:
// - OutsideVolumes: a device or extended prefix that names no drive folder or share
//   ("\\.\PhysicalDrive0", "\\?\Volume{...}\", "\\.\PIPE\x", or a drive without its root,
//   "\\.\C:", which is the raw volume);
// - ReservedName: an element that is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
//   LPT9, CONIN$, CONOUT$), whatever its letter case, extension, trailing dots and blanks.
// Always None in the POSIX style.
enum class DeviceReach { None, OutsideVolumes, ReservedName };
DeviceReach deviceReach(std::string_view path, PathStyle style = nativePathStyle());

}  // namespace base
