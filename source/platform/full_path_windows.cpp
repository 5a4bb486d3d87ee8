/*
 * The Windows half of full paths. fullPath and both absolutePath forms go through
 * GetFullPathNameW. finalPathOfExisting and identityOf open the entry itself, folders included,
 * and ask the system about the open handle.
 */
#include "platform/full_path.h"

#include <windows.h>

#include "platform/full_path_host.h"
#include "base/path.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace host {

std::string absolutePath(const std::string& path) { return fullPath(path); }

// Links and junctions followed; the "\\?\" prefix the system puts before the answer dropped again.
std::string finalPathOfExisting(const std::string& path) {
  // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens a folder or file without asking to read it.
  HANDLE handle = CreateFileW(windows::toWidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small, the call returns the size needed, terminator included, so a
  // second call gets the whole path.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  return windows::toUtf8(windows::withoutLongPathPrefix(buffer));
}

std::optional<EntryIdentity> identityOf(const std::string& path) {
  HANDLE handle = CreateFileW(windows::toWidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  // The 64-bit index joins its two halves: high 1 and low 5 give 4294967301.
  return EntryIdentity{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

}  // namespace host

std::string absolutePath(const std::string& path) { return fullPath(path); }

std::string fullPath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = windows::toWide(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // On failure the input's own text is cleaned and returned instead.
  if (needed == 0) return base::cleanPath(path);
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // A second answer that does not fit the size the first call measured is treated as a failure
  // too.
  if (written == 0 || written >= needed) return base::cleanPath(path);
  full.resize(written);
  return base::cleanPath(windows::toUtf8(full));
}

}  // namespace platform
