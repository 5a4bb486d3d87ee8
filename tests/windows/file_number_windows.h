#pragma once

// Which file stands at a path. Windows-only test helper.

#include <windows.h>

#include <string>

#include "platform/wide_text_windows.h"

namespace kvn_test {

// The volume and number of the file at `path`: the same while it is the same file, whatever its
// content; "missing" when there is none.
inline std::string fileNumber(const std::string& path) {
  HANDLE file = CreateFileW(platform::windows::toWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "missing";
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow);
}

}  // namespace kvn_test
