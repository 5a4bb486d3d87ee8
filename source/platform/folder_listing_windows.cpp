/*
 * Lists folders, checks that folders can be opened and finds drive roots on Windows. listFolder
 * walks FindFirstFileExW and FindNextFileW, sorting names after conversion to UTF-8. probeRoots
 * passes each letter that GetLogicalDrives reports to canOpenFolder, which opens it under
 * QuietErrorMode.
 */
#include "platform/folder_listing.h"

#include <windows.h>

#include <algorithm>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

// Symbolic links and junctions both report as Symlink, and any other reparse point is judged by
// its folder bit, so this never yields NamedPipe or Other.
FileKind kindOf(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return FileKind::Symlink;
  }
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
}

std::wstring searchPattern(const std::string& path) {
  std::wstring pattern = windows::toWidePath(path);
  const wchar_t last = pattern.empty() ? L'\0' : pattern.back();
  // A separator is added only after a name, so "data" becomes "data\*", while a path ending in
  // '\', '/' or ':' just gets '*'.
  if (!pattern.empty() && last != L'\\' && last != L'/' && last != L':') pattern += L'\\';
  return pattern + L'*';
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(windows::toWidePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps "There is no disk in the drive" boxes away while drives are probed.
class QuietErrorMode {
 public:
  // The previous mode is kept and put back by the destructor, and copying is deleted so it is
  // restored only once.
  QuietErrorMode() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietErrorMode() { SetThreadErrorMode(previous_, nullptr); }
  QuietErrorMode(const QuietErrorMode&) = delete;
  QuietErrorMode& operator=(const QuietErrorMode&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

ListResult listFolder(const std::string& path) {
  ListResult result;
  const std::wstring pattern = searchPattern(path.empty() ? std::string(".") : path);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty drive root has not even "." and ".." to report.
    if (code == ERROR_FILE_NOT_FOUND && isFolder(path)) return result;
    result.error = windows::systemError("open", path, code);
    return result;
  }
  // The first entry is already in data, and a continue inside a do-while still reaches
  // FindNextFileW.
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    result.entries.push_back({windows::toUtf8(name), kindOf(data)});
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which could overwrite it; anything but ERROR_NO_MORE_FILES means the
  // listing stopped early.
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    result.entries.clear();
    result.error = windows::systemError("readdir", path, code);
    return result;
  }
  // The system returns names in its own order; callers rely on byte order of the UTF-8 names.
  std::sort(result.entries.begin(), result.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return result;
}

bool canOpenFolder(const std::string& path) {
  QuietErrorMode quiet;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and FILE_LIST_DIRECTORY
  // asks for the right to list it.
  HANDLE handle = CreateFileW(windows::toWidePath(path).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

std::vector<RootEntry> probeRoots() {
  std::vector<RootEntry> roots;
  // Letters the system does not know cannot open; skipping them spares a failed open each.
  const DWORD known = GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Bit 0 is A, so for 'C' the test is bit 2, mask 4.
    if (!(known & (1u << (letter - 'A')))) continue;
    std::string root{letter, ':', '\\'};
    if (canOpenFolder(root)) roots.push_back({std::string(1, letter), std::move(root)});
  }
  return roots;
}

}  // namespace platform
