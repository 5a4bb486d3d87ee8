#include "platform/text_file.h"

#include <windows.h>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

Error appendToFile(const std::string& path, std::string_view text) {
  // FILE_APPEND_DATA alone: every write lands at the end of the file, even when another process
  // appends at the same time. A new file is an ordinary one (not read-only).
  HANDLE file = CreateFileW(windows::toWidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::systemError("open", path, GetLastError());
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);  // a failure to close is ignored
  if (!ok) return windows::systemError("write", path, code);
  if (written != text.size()) return windows::systemError("write", path, ERROR_HANDLE_DISK_FULL);
  return {};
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
