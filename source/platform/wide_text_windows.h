#pragma once

// Conversions at the Win32 boundary: the program speaks UTF-8, the wide API speaks UTF-16.
// Windows-only; included by the *_windows.cpp files alone.

#include <string>
#include <string_view>

namespace platform::windows {

// Invalid input (a lone surrogate, a bad byte) becomes U+FFFD rather than failing.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// The wide form of a path for the file API. Paths too long for the classic limit are made absolute
// and given the "\\?\" prefix, so long paths work without the system-wide opt-in.
std::wstring toWidePath(std::string_view utf8Path);

// Drops a "\\?\" (or "\\?\UNC\") prefix again, for paths shown to the user.
std::wstring withoutLongPathPrefix(std::wstring_view path);

}  // namespace platform::windows
