#include "platform/executable_path.h"

#include <windows.h>

#include "platform/wide_text_windows.h"

namespace platform {

std::string executablePath() {
  // The buffer grows until the whole path fits: install folders may lie beyond MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return windows::toUtf8(windows::withoutLongPathPrefix(buffer));
    }
    if (buffer.size() >= 32768) return {};  // beyond the longest path the system allows
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
