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
  const base::PathStyle style = (data[0] & 1) ? base::PathStyle::Windows : base::PathStyle::Posix;
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string clean = base::cleanPath(path, style);
  if (clean.empty()) std::abort();
  if (base::cleanPath(clean, style) != clean) std::abort();
  const char separator = base::pathSeparator(style);
  const std::string dotElement = std::string(1, separator) + "." + std::string(1, separator);
  const bool share = style == base::PathStyle::Windows && clean.rfind("\\\\", 0) == 0;
  if (!share && clean.find(dotElement) != std::string::npos) std::abort();
  if (style == base::PathStyle::Windows && clean.find('/') != std::string::npos) std::abort();
  base::parentFolder(path, style);
  base::baseName(path, style);
  return 0;
}
