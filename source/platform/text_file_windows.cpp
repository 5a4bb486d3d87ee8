#include "platform/text_file.h"

#include <windows.h>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

constexpr std::chrono::milliseconds lockPoll{10};
// The lock is taken on one byte far past any content, so it keeps no reader from what the file holds.
constexpr DWORD lockOffsetHigh = 0x40000000;

enum class Locked { Yes, Busy, Unsupported };

Locked lockFile(HANDLE file, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return Locked::Yes;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return Locked::Unsupported;
    if (std::chrono::steady_clock::now() >= deadline) return Locked::Busy;
    Sleep(static_cast<DWORD>(lockPoll.count()));
  }
}

// Cuts the file back to `length` through a handle of its own: the append handle cannot move the end.
void cutBack(const std::wstring& path, LARGE_INTEGER length) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // nothing more can be done
  if (SetFilePointerEx(file, length, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  CloseHandle(file);
}

}  // namespace

base::Error appendToFile(const std::string& path, std::string_view text, std::chrono::milliseconds lockWait) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end of the file, even when
  // another process appends at the same time. Reading is asked for only so the file can be locked.
  // A new file is an ordinary one (not read-only).
  const std::wstring wide = windows::toWidePath(path);
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::systemError("open", path, GetLastError());
  const Locked locked = lockFile(file, lockWait);
  if (locked == Locked::Busy) {
    CloseHandle(file);
    return base::Error::failure("write " + path + ": another process holds the file; nothing was written");
  }
  // Under the lock the end is where this entry begins: nobody else appends until it is closed.
  LARGE_INTEGER before{};
  const bool known = locked == Locked::Yes && GetFileSizeEx(file, &before) != 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD code = ok ? ERROR_HANDLE_DISK_FULL : GetLastError();
  LARGE_INTEGER after{};
  const bool grew = known && GetFileSizeEx(file, &after) != 0 && after.QuadPart > before.QuadPart;
  const bool whole = ok && written == text.size();
  // A half entry would have the next entry glued onto it; only what this append wrote goes, cut
  // while the lock is still held.
  if (!whole && grew) cutBack(wide, before);
  CloseHandle(file);  // gives the lock back; a failure to close is ignored
  if (whole) return {};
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
