/*
 * Converts between the program's UTF-8 and the UTF-16 the wide Win32 API takes. Each direction
 * makes two calls: a first one with no buffer to count the output, then a second one to fill a
 * string of that size. Paths that reach the classic length limit are made full and given the
 * long-path prefix, and withoutLongPathPrefix strips that prefix again for display.
 */
#include "platform/wide_text_windows.h"

#include <windows.h>

namespace platform::windows {

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With a null buffer the call only counts UTF-16 units; the input size is passed explicitly, so
  // no terminator is counted or written.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

// CreateDirectoryW refuses paths longer than MAX_PATH minus room for an 8.3 name.
constexpr std::size_t classicPathLimit = MAX_PATH - 12;

bool hasLongPathPrefix(std::wstring_view path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\';
}

}  // namespace

std::wstring toWidePath(std::string_view utf8Path) {
  std::wstring wide = toWide(utf8Path);
  // Only a path of MAX_PATH - 12 units (248) or more is reworked; shorter ones and ones already
  // prefixed come back unchanged.
  if (wide.size() < classicPathLimit || hasLongPathPrefix(wide)) return wide;
  // The prefix switches off the system's own cleaning, so the path is made full (absolute,
  // separators turned, "." and ".." resolved) first.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The sizing call counts the terminator and the filling call does not, so written below needed
  // means the path fitted; on any other outcome the unprefixed path is returned.
  if (written == 0 || written >= needed) return wide;
  full.resize(written);
  // A UNC path such as \\server\share\x loses its two leading backslashes and becomes
  // \\?\UNC\server\share\x.
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring withoutLongPathPrefix(std::wstring_view path) {
  if (!hasLongPathPrefix(path)) return std::wstring(path);
  std::wstring_view rest = path.substr(4);
  // Both spellings of the UNC marker go back to the two-backslash form.
  if (rest.size() >= 4 && (rest.substr(0, 4) == L"UNC\\" || rest.substr(0, 4) == L"unc\\")) {
    return L"\\\\" + std::wstring(rest.substr(4));
  }
  return std::wstring(rest);
}

}  // namespace platform::windows
