#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path.h"

namespace base {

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

// The pattern that matches `text` as it is written: each character that would be a wildcard (and, in
// the POSIX style, the backslash) stands alone in a class, "[*]".
std::string escapePattern(std::string_view text, PathStyle style = nativePathStyle());

}  // namespace base
