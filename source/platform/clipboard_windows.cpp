#include "platform/clipboard.h"

#include <windows.h>

#include <cstring>

#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

// Another program may hold the clipboard for a moment; a few short retries ride that out.
bool openClipboard() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

base::Error clipboardError(const char* operation) {
  std::string message = operation;
  message += ": ";
  message += windows::systemMessage(GetLastError());
  return base::Error::failure(std::move(message));
}

}  // namespace

base::Error writeClipboard(std::string_view text) {
  const std::wstring wide = windows::toWide(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return clipboardError("write clipboard");
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return clipboardError("write clipboard");
  }
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);

  if (!openClipboard()) {
    GlobalFree(memory);
    return clipboardError("open clipboard");
  }
  EmptyClipboard();
  // On success the system owns the memory; on failure it stays ours to free.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    base::Error error = clipboardError("write clipboard");
    CloseClipboard();
    GlobalFree(memory);
    return error;
  }
  CloseClipboard();
  return {};
}

std::string readClipboard() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !openClipboard()) return {};
  std::string text;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data != nullptr) {
    const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
    if (wide != nullptr) {
      // The block may be larger than the text; the text ends at its first NUL.
      const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
      std::size_t length = 0;
      // No more is converted than could make clipboardMostRead bytes.
      while (length < capacity && length < clipboardMostRead && wide[length] != L'\0') ++length;
      text = windows::toUtf8(std::wstring_view(wide, length));
      if (text.size() > clipboardMostRead) text.resize(clipboardMostRead);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace platform
