// Fuzzes the file-name pattern matcher. Input: byte 0 picks the path style (even: POSIX, odd:
// Windows); the rest is a pattern and a name separated by the first NUL byte. Besides crashes and
// sanitizer reports it checks that the only failure is the pattern error, that a pattern without
// wildcards matches exactly itself, that a name matches its own escaped form (POSIX style), and
// that a lone star matches every name without a separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/pattern.h"

namespace {

using base::PathStyle;

std::string escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || c == '-' || c == '^') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const PathStyle style = (data[0] & 1) ? PathStyle::Windows : PathStyle::Posix;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::string_view pattern = rest.substr(0, split);
  const std::string_view name = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  const char separator = base::pathSeparator(style);

  const base::MatchResult result = base::matchName(pattern, name, style);
  if (result.error.failed()) {
    if (result.error.message() != base::patternErrorText || result.matched) std::abort();
  }
  if (!base::hasWildcard(pattern, style)) {
    if (result.error.failed() || result.matched != (pattern == name)) std::abort();
  }
  if (style == PathStyle::Posix) {
    const base::MatchResult self = base::matchName(escaped(name), name, style);
    if (self.error.failed() || !self.matched) std::abort();
  }
  const base::MatchResult star = base::matchName("*", name, style);
  if (star.error.failed() || star.matched != (name.find(separator) == std::string_view::npos)) std::abort();
  return 0;
}
