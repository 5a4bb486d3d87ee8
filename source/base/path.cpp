#include "base/path.h"

#include <filesystem>
#include <string>

namespace platform {

namespace {

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// The length of a leading volume: "C:" or "\\host\share" in the Windows style, none in the POSIX one.
std::size_t volumeLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = path[0];
    if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) return 2;
  }
  // A share: two separators, a host, a separator, a share name.
  if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
      !isSeparator(path[2], style) && path[2] != '.') {
    std::size_t at = 3;
    while (at < path.size() && !isSeparator(path[at], style)) ++at;
    if (at + 1 < path.size() && !isSeparator(path[at + 1], style)) {
      ++at;
      while (at < path.size() && !isSeparator(path[at], style)) ++at;
      return at;
    }
  }
  return 0;
}

std::string withNativeSeparators(std::string_view path, PathStyle style) {
  std::string out(path);
  if (style == PathStyle::Windows) {
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
  }
  return out;
}

}  // namespace

PathStyle nativePathStyle() {
  // The standard library knows the system's preferred separator; no test of the target is needed.
  return std::filesystem::path::preferred_separator == '\\' ? PathStyle::Windows : PathStyle::Posix;
}

char pathSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

std::string cleanPath(std::string_view original, PathStyle style) {
  const std::string converted = withNativeSeparators(original, style);
  const std::size_t volume = volumeLength(converted, style);
  const std::string_view path = std::string_view(converted).substr(volume);
  const std::string_view volumeText = std::string_view(converted).substr(0, volume);
  if (path.empty()) {
    // A share alone stays as it is; a drive alone means that drive's current folder.
    if (volume > 2) return converted;
    return converted + ".";
  }
  const char separator = pathSeparator(style);
  const bool rooted = isSeparator(path[0], style);
  std::string out;
  // Elements before this length are ".." that cannot be resolved further (or the root).
  std::size_t floor = 0;
  std::size_t read = 0;
  if (rooted) {
    out.push_back(separator);
    read = 1;
    floor = 1;
  }
  const std::size_t size = path.size();
  while (read < size) {
    if (isSeparator(path[read], style)) {
      ++read;
    } else if (path[read] == '.' && (read + 1 == size || isSeparator(path[read + 1], style))) {
      ++read;
    } else if (path[read] == '.' && path[read + 1] == '.' &&
               (read + 2 == size || isSeparator(path[read + 2], style))) {
      read += 2;
      if (out.size() > floor) {
        // Drop the last element.
        std::size_t cut = out.size() - 1;
        while (cut > floor && out[cut] != separator) --cut;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(separator);
        out += "..";
        floor = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
      while (read < size && !isSeparator(path[read], style)) out.push_back(path[read++]);
    }
  }
  if (out.empty()) out = ".";
  if (style == PathStyle::Windows && volume == 0) {
    // "a\..\c:" must not turn into the drive "c:": a colon in the first element keeps a ".\".
    const std::size_t colon = out.find(':');
    if (colon != std::string::npos && out.find(separator) > colon) out.insert(0, ".\\");
  }
  return std::string(volumeText) + out;
}

std::string joinPath(std::string_view folder, std::string_view name, PathStyle style) {
  if (folder.empty() && name.empty()) return std::string();
  if (folder.empty()) return cleanPath(name, style);
  if (name.empty()) return cleanPath(folder, style);
  std::string joined(folder);
  joined.push_back(pathSeparator(style));
  joined += name;
  return cleanPath(joined, style);
}

std::string parentFolder(std::string_view path, PathStyle style) {
  const std::size_t volume = volumeLength(path, style);
  std::size_t end = path.size();
  while (end > volume && !isSeparator(path[end - 1], style)) --end;
  const std::string folder = cleanPath(path.substr(volume, end - volume), style);
  const std::string volumeText = withNativeSeparators(path.substr(0, volume), style);
  if (folder == "." && volume > 2) return volumeText;  // a share's root
  return volumeText + folder;
}

std::string baseName(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path, style));
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1], style)) --start;
  path.remove_prefix(start);
  if (path.empty()) return std::string(1, pathSeparator(style));
  return std::string(path);
}

}  // namespace platform
