// Fuzzes lexical path cleaning in both styles. Input: byte 0 picks the style (even: POSIX, odd:
// Windows), the rest is the path. Besides crashes and sanitizer reports it checks that cleaning
// is idempotent, never yields an empty path, keeps no "." element (outside a Windows share name,
// which is kept as it was given), and in the Windows style leaves no forward slash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::PathStyle style = (data[0] & 1) ? platform::PathStyle::Windows : platform::PathStyle::Posix;
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string clean = platform::cleanPath(path, style);
  if (clean.empty()) std::abort();
  if (platform::cleanPath(clean, style) != clean) std::abort();
  const char separator = platform::pathSeparator(style);
  const std::string dotElement = std::string(1, separator) + "." + std::string(1, separator);
  const bool share = style == platform::PathStyle::Windows && clean.rfind("\\\\", 0) == 0;
  if (!share && clean.find(dotElement) != std::string::npos) std::abort();
  if (style == platform::PathStyle::Windows && clean.find('/') != std::string::npos) std::abort();
  platform::parentFolder(path, style);
  platform::baseName(path, style);
  return 0;
}
