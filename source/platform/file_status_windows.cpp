/*
 * Answers queryStatus on Windows from GetFileAttributesExW. Only a symbolic link or a junction
 * counts as a link; any other reparse point is reported as an ordinary file or folder. When links
 * are followed, the target is opened with CreateFileW and read through its handle, so the
 * attributes and size describe what the link leads to. Identity and owner are left unset.
 */
#include "platform/file_status.h"

#include <windows.h>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

// The size joins the two 32-bit halves: high 1 and low 5 give 4294967301 bytes. A link gets no
// size, since both halves default to 0.
FileStatus statusFrom(DWORD attributes, bool isLink, DWORD sizeHigh = 0, DWORD sizeLow = 0) {
  FileStatus status;
  status.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  if (isLink) {
    status.kind = FileKind::Symlink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::Folder;
  } else {
    status.kind = FileKind::Regular;
  }
  // Windows keeps only a read-only attribute, so the permissions are one of two fixed masks.
  status.permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0555u : 0777u;
  return status;
}

// Symbolic links and junctions are the reparse points that stand for another path; others
// (cloud placeholders, deduplicated files) are ordinary files to the user.
bool isLinkReparsePoint(const std::wstring& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

StatusResult failure(const std::string& path, DWORD code) {
  StatusResult result;
  result.error = windows::systemError("stat", path, code);
  result.missing = windows::isMissingError(code);
  return result;
}

}  // namespace

StatusResult queryStatus(const std::string& path, FollowLinks follow) {
  // An empty path fails with the file-not-found code, which matches the header's rule that an
  // empty path counts as missing.
  if (path.empty()) return failure(path, ERROR_FILE_NOT_FOUND);
  const std::wstring wide = windows::toWidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return failure(path, GetLastError());

  const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!reparse || !isLinkReparsePoint(wide)) return {base::Error{}, false, statusFrom(data.dwFileAttributes, false, data.nFileSizeHigh, data.nFileSizeLow)};
  // Like lstat, this describes the link itself, with its own attributes and no size.
  if (follow == FollowLinks::No) return {base::Error{}, false, statusFrom(data.dwFileAttributes, true)};

  // Following the link: open what it points to and ask that.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  // The error code is read before CloseHandle, which could overwrite it.
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (!ok) return failure(path, code);
  return {base::Error{}, false, statusFrom(info.dwFileAttributes, false, info.nFileSizeHigh, info.nFileSizeLow)};
}

}  // namespace platform
