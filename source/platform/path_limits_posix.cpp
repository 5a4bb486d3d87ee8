/*
 * Path lengths are counted in bytes; PATH_MAX includes the terminating null, so the longest path
 * is one less.
 */
#include <climits>

#include "platform/path_limits.h"

namespace platform {

const std::size_t longestPath = PATH_MAX - 1;

std::size_t pathLength(std::string_view utf8) { return utf8.size(); }

std::string longestPathText() { return std::to_string(longestPath) + " bytes"; }

}  // namespace platform
