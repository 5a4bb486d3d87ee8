#pragma once

#include <string>
#include <string_view>

namespace platform {

// Path rules are chosen by style rather than by the host, so the Windows rules are testable anywhere.
enum class PathStyle { Posix, Windows };

PathStyle nativePathStyle();
char pathSeparator(PathStyle style = nativePathStyle());

// Lexical cleaning: repeated and trailing separators dropped, "." and ".." resolved without touching
// the file system, an empty path becomes ".". In the Windows style forward slashes become
// backslashes and a drive ("C:") or share ("\\host\share") prefix is kept as the volume.
std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle());

// Joins with the style's separator, then cleans. Empty elements are skipped.
std::string joinPath(std::string_view folder, std::string_view name, PathStyle style = nativePathStyle());

// All but the last element, cleaned ("." when there is none); the folder that holds a path.
std::string parentFolder(std::string_view path, PathStyle style = nativePathStyle());

// The last element after trailing separators are dropped ("." for an empty path).
std::string baseName(std::string_view path, PathStyle style = nativePathStyle());

}  // namespace platform
