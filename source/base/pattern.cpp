#include "base/pattern.h"

#include "base/utf8.h"

namespace base {

namespace {

Error patternError() { return Error::failure(std::string(patternErrorText)); }

char separatorOf(PathStyle style) { return pathSeparator(style); }

bool escapes(PathStyle style) { return style == PathStyle::Posix; }

// One character of a name: a byte that is not well-formed UTF-8 stands alone as the replacement
// character.
char32_t nameCharacter(std::string_view name, std::size_t& length) {
  char32_t code = 0;
  length = utf8::decode(name, code);
  if (length == 0) {
    length = 1;
    return 0xFFFD;
  }
  return code;
}

struct Chunk {
  bool star = false;
  std::string_view text;
};

// Splits off the leading stars and the text up to the next star outside a class.
Chunk scanChunk(std::string_view& pattern, PathStyle style) {
  Chunk chunk;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    chunk.star = true;
  }
  bool inClass = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && escapes(style)) {
      if (i + 1 < pattern.size()) ++i;  // a dangling escape is reported by matchChunk
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '*' && !inClass) {
      break;
    }
  }
  chunk.text = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return chunk;
}

// One character of a class, with its escape; fails on a malformed class.
bool classCharacter(std::string_view& chunk, char32_t& out, PathStyle style) {
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return false;
  if (chunk.front() == '\\' && escapes(style)) {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const std::size_t length = utf8::decode(chunk, out);
  if (length == 0) return false;
  chunk.remove_prefix(length);
  return !chunk.empty();  // the class must still be closed
}

struct ChunkMatch {
  bool ok = false;
  std::string_view rest;
  bool malformed = false;
};

// Matches a chunk (no stars) at the start of `name`. After a mismatch the rest of the chunk is
// still read, so a malformed chunk is reported whatever the name.
ChunkMatch matchChunk(std::string_view chunk, std::string_view name, PathStyle style) {
  const char separator = separatorOf(style);
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && name.empty()) failed = true;
    const char c = chunk.front();
    if (c == '[') {
      char32_t character = 0;
      if (!failed) {
        std::size_t length = 0;
        character = nameCharacter(name, length);
        name.remove_prefix(length);
      }
      chunk.remove_prefix(1);
      bool negated = false;
      if (!chunk.empty() && chunk.front() == '^') {
        negated = true;
        chunk.remove_prefix(1);
      }
      bool inClass = false;
      int ranges = 0;
      while (true) {
        if (!chunk.empty() && chunk.front() == ']' && ranges > 0) {
          chunk.remove_prefix(1);
          break;
        }
        char32_t low = 0;
        if (!classCharacter(chunk, low, style)) return {false, {}, true};
        char32_t high = low;
        if (chunk.front() == '-') {
          chunk.remove_prefix(1);
          if (!classCharacter(chunk, high, style)) return {false, {}, true};
        }
        if (low <= character && character <= high) inClass = true;
        ++ranges;
      }
      if (inClass == negated) failed = true;
    } else if (c == '?') {
      if (!failed) {
        if (name.front() == separator) failed = true;
        std::size_t length = 0;
        nameCharacter(name, length);
        name.remove_prefix(length);
      }
      chunk.remove_prefix(1);
    } else {
      if (c == '\\' && escapes(style)) {
        chunk.remove_prefix(1);
        if (chunk.empty()) return {false, {}, true};
      }
      if (!failed) {
        if (chunk.front() != name.front()) failed = true;
        name.remove_prefix(1);
      }
      chunk.remove_prefix(1);
    }
  }
  if (failed) return {};
  return {true, name, false};
}

// All characters that make a path a pattern in this style.
std::string_view metaCharacters(PathStyle style) { return escapes(style) ? "*?[\\" : "*?["; }

}  // namespace

MatchResult matchName(std::string_view pattern, std::string_view name, PathStyle style) {
  const char separator = separatorOf(style);
  while (!pattern.empty()) {
    const Chunk chunk = scanChunk(pattern, style);
    if (chunk.star && chunk.text.empty()) {
      // A trailing star matches the rest unless it crosses a separator.
      return {name.find(separator) == std::string_view::npos, Error::success()};
    }
    ChunkMatch here = matchChunk(chunk.text, name, style);
    if (here.ok && (here.rest.empty() || !pattern.empty())) {
      name = here.rest;
      continue;
    }
    if (here.malformed) return {false, patternError()};
    bool advanced = false;
    if (chunk.star) {
      // Let the star take one more character at a time, never a separator.
      for (std::size_t i = 0; i < name.size() && name[i] != separator; ++i) {
        const ChunkMatch later = matchChunk(chunk.text, name.substr(i + 1), style);
        if (later.ok) {
          if (pattern.empty() && !later.rest.empty()) continue;
          name = later.rest;
          advanced = true;
          break;
        }
        if (later.malformed) return {false, patternError()};
      }
    }
    if (advanced) continue;
    // No match: the rest of the pattern must still be well formed.
    while (!pattern.empty()) {
      const Chunk rest = scanChunk(pattern, style);
      if (matchChunk(rest.text, "", style).malformed) return {false, patternError()};
    }
    return {false, Error::success()};
  }
  return {name.empty(), Error::success()};
}

bool hasWildcard(std::string_view path, PathStyle style) {
  return path.find_first_of(metaCharacters(style)) != std::string_view::npos;
}

std::string escapePattern(std::string_view text, PathStyle style) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (metaCharacters(style).find(c) == std::string_view::npos) {
      escaped += c;
    } else if (c == '\\') {
      escaped += "[\\\\]";  // inside a class the backslash still escapes
    } else {
      escaped += '[';
      escaped += c;
      escaped += ']';
    }
  }
  return escaped;
}

}  // namespace base
