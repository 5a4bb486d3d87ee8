#include "base/utf8.h"
#include "platform/path_limits.h"

namespace platform {

// The extended-length limit of the wide API, which this program's paths go through.
const std::size_t longestPath = 32767;

std::size_t pathLength(std::string_view utf8) {
  // A character beyond the Basic Multilingual Plane takes two UTF-16 units; a byte that is not
  // UTF-8 becomes one replacement character.
  std::size_t units = 0;
  while (!utf8.empty()) {
    char32_t code = 0;
    const std::size_t used = base::utf8::decode(utf8, code);
    units += used != 0 && code > 0xFFFF ? 2 : 1;
    utf8.remove_prefix(used != 0 ? used : 1);
  }
  return units;
}

std::string longestPathText() { return std::to_string(longestPath) + " characters"; }

}  // namespace platform
