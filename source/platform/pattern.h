#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "path.h"

namespace platform {

// The fixed text of a malformed pattern.
inline constexpr std::string_view patternErrorText = "syntax error in pattern";

struct MatchResult {
  bool matched = false;
  Error error;  // patternErrorText for a malformed pattern
};

// Matches one name against a pattern: '*' any run of non-separators, '?' one non-separator
// character, '[...]' a class with ranges ('a-z') and negation ('^' first). In the POSIX style a
// backslash escapes the next character; in the Windows style it is a separator.
MatchResult matchName(std::string_view pattern, std::string_view name, PathStyle style = nativePathStyle());

bool hasWildcard(std::string_view path, PathStyle style = nativePathStyle());

struct GlobResult {
  Error error;                       // only a malformed pattern fails; unreadable folders match nothing
  std::vector<std::string> matches;  // ascending order of names
};

// Resolves a whole path taken as a pattern, level by level. A path without wildcards matches itself
// when its status (not following a final link) can be queried.
GlobResult globPath(std::string_view pattern, PathStyle style = nativePathStyle());

}  // namespace platform
