#include "platform/text_file.h"

#include <windows.h>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

// Cuts the file back to `length` through a handle of its own: the append handle cannot move the end.
void cutBack(const std::wstring& path, LARGE_INTEGER length) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // nothing more can be done
  if (SetFilePointerEx(file, length, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  CloseHandle(file);
}

}  // namespace

base::Error appendToFile(const std::string& path, std::string_view text) {
  // FILE_APPEND_DATA alone: every write lands at the end of the file, even when another process
  // appends at the same time. A new file is an ordinary one (not read-only).
  const std::wstring wide = windows::toWidePath(path);
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::systemError("open", path, GetLastError());
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(file, &before) != 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD code = ok ? ERROR_HANDLE_DISK_FULL : GetLastError();
  CloseHandle(file);  // a failure to close is ignored
  if (ok && written == text.size()) return {};
  // A half entry left behind (a full disk) would have the next entry glued onto it.
  if (sized) cutBack(wide, before);
  return windows::systemError("write", path, code);
}

ReadResult readWholeFile(const std::string& path) {
  ReadResult result;
  HANDLE file = CreateFileW(windows::toWidePath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = windows::systemError("open", path, GetLastError());
    return result;
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      result.error = windows::systemError("read", path, GetLastError());
      CloseHandle(file);
      return result;
    }
    if (read == 0) break;
    content.append(buffer, read);
  }
  CloseHandle(file);
  result.content = std::move(content);
  return result;
}

}  // namespace platform
