#include "base/path.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace base {

namespace {

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameText(std::string_view a, std::string_view b, PathStyle style) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (style == PathStyle::Windows ? asciiUpper(a[i]) != asciiUpper(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

// The end of the path element that starts at `at`.
std::size_t elementEnd(std::string_view path, std::size_t at, PathStyle style) {
  while (at < path.size() && !isSeparator(path[at], style)) ++at;
  return at;
}

// "host\share" from `at` on: the end of the share name, or 0 when either part is missing.
std::size_t shareEnd(std::string_view path, std::size_t at, PathStyle style) {
  const std::size_t host = elementEnd(path, at, style);
  if (host == at || host + 1 >= path.size() || isSeparator(path[host + 1], style)) return 0;
  return elementEnd(path, host + 1, style);
}

// A "\\.\" (device) or "\\?\" (extended) prefix.
bool hasDevicePrefix(std::string_view path, PathStyle style) {
  return path.size() >= 4 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
         (path[2] == '.' || path[2] == '?') && isSeparator(path[3], style);
}

// The length of a leading volume in the Windows style (none in the POSIX one): a drive "C:", a
// share "\\host\share", or a device or extended prefix with what it names: "\\?\C:",
// "\\?\UNC\host\share", or the first element of the device namespace ("\\.\PIPE").
std::size_t volumeLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return 2;
  if (hasDevicePrefix(path, style)) {
    const std::size_t name = elementEnd(path, 4, style);
    const std::string_view first = path.substr(4, name - 4);
    if (sameText(first, "UNC", style)) {
      if (const std::size_t share = shareEnd(path, name + 1, style); share != 0) return share;
    }
    return name;
  }
  // A share: two separators, a host, a separator, a share name.
  if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
      !isSeparator(path[2], style) && path[2] != '.') {
    return shareEnd(path, 2, style);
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

namespace {

// The name the system sees for a device: an extension (from the first dot on, so trailing dots too)
// and trailing blanks do not count.
bool isReservedDeviceName(std::string_view element) {
  element = element.substr(0, element.find('.'));
  while (!element.empty() && element.back() == ' ') element.remove_suffix(1);
  std::string name;
  for (char c : element) name.push_back(asciiUpper(c));
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (name == reserved) return true;
  }
  if (name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0)) return name[3] >= '1' && name[3] <= '9';
  // COM and LPT with a superscript one, two or three (UTF-8) are devices too.
  if (name.size() == 5 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0)) {
    const std::string_view digit = std::string_view(name).substr(3);
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
  }
  return false;
}

}  // namespace

bool isSameOrInside(std::string_view path, std::string_view folder, PathStyle style) {
  const std::string inner = cleanPath(path, style);
  const std::string outer = cleanPath(folder, style);
  if (inner.size() < outer.size() || !sameText(std::string_view(inner).substr(0, outer.size()), outer, style)) {
    return false;
  }
  // The folder ends where an element ends: "C:\\App" holds "C:\\App\\x" but not "C:\\Apps".
  return inner.size() == outer.size() || isSeparator(outer.back(), style) || isSeparator(inner[outer.size()], style);
}

DeviceReach deviceReach(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return DeviceReach::None;
  const std::size_t volume = volumeLength(path, style);
  if (hasDevicePrefix(path, style)) {
    const std::string_view named = path.substr(4, volume - 4);
    const bool drive = named.size() == 2 && named[1] == ':' && isDriveLetter(named[0]);
    const bool share = named.size() > 3 && isSeparator(named[3], style);  // "UNC\\host\\share"
    // A drive counts only with its root: "\\.\C:" alone opens the raw volume.
    if (!(drive && volume < path.size() && isSeparator(path[volume], style)) && !share) return DeviceReach::OutsideVolumes;
  }
  for (std::size_t at = volume; at < path.size();) {
    const std::size_t end = elementEnd(path, at, style);
    if (isReservedDeviceName(path.substr(at, end - at))) return DeviceReach::ReservedName;
    at = end + 1;
  }
  return DeviceReach::None;
}

std::deque<std::string> posixElements(std::string_view path) {
  std::deque<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) elements.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

}  // namespace base
