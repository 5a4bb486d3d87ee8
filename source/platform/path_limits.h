#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest path this system takes, counted as pathLength counts: bytes on POSIX (PATH_MAX less
// its terminating null), UTF-16 units on Windows (the extended-length limit). A longer path names
// nothing any call here could reach, so the interface refuses it rather than cutting it.
extern const std::size_t longestPath;

// The length of a UTF-8 path in the units of longestPath. Adding up the lengths of two pieces cut
// at a character boundary gives the length of the whole.
std::size_t pathLength(std::string_view utf8);

// The limit as a message names it, for instance "4095 bytes".
std::string longestPathText();

}  // namespace platform
