#include "tui/core/text_width.h"

#include <algorithm>

#include "base/utf8.h"

namespace tui {
namespace detail {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "tui/core/text_width_tables.inc"

template <std::size_t N>
bool inTable(const CodePointRange (&table)[N], char32_t cp) {
  const auto* end = table + N;
  const auto* it = std::upper_bound(table, end, cp, [](char32_t value, const CodePointRange& range) {
    return value < range.first;
  });
  return it != table && cp <= (it - 1)->last;
}

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// Control characters never reach the terminal as they are: one in a file name or a log line
// would otherwise be an escape sequence acting on the screen.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace detail

int codePointWidth(char32_t cp) {
  if (cp < 0x300) return 1;  // the common case: ASCII and Latin-1, no table lookup
  if (detail::inTable(detail::kZeroWidth, cp)) return 0;
  if (detail::inTable(detail::kWide, cp)) return 2;
  return 1;
}

char32_t decodeUtf8(std::string_view utf8, std::size_t& pos) {
  char32_t cp = 0;
  const std::size_t length = base::utf8::decode(utf8.substr(pos), cp);
  if (length == 0) {
    ++pos;
    return detail::kReplacement;
  }
  pos += length;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = detail::kReplacement;
  base::utf8::append(out, cp);
}

bool nextGrapheme(std::string_view utf8, std::size_t& pos, Grapheme& out) {
  if (pos >= utf8.size()) return false;
  const auto lead = static_cast<unsigned char>(utf8[pos]);
  // Fast path: a printable ASCII character not followed by a mark (marks are never ASCII).
  if (lead >= 0x20 && lead < 0x7F && (pos + 1 >= utf8.size() || static_cast<unsigned char>(utf8[pos + 1]) < 0x80)) {
    out.text.assign(1, static_cast<char>(lead));
    out.width = 1;
    ++pos;
    return true;
  }
  char32_t cp = decodeUtf8(utf8, pos);
  if (detail::isControl(cp)) cp = detail::kReplacement;
  const int width = codePointWidth(cp);
  // A mark with nothing before it sits on a blank of its own rather than on a stranger's cell.
  out.text.assign(width == 0 ? 1 : 0, ' ');
  appendUtf8(out.text, cp);
  out.width = std::max(width, 1);
  bool joinNext = cp == detail::kZeroWidthJoiner;
  while (pos < utf8.size()) {
    std::size_t next = pos;
    char32_t following = decodeUtf8(utf8, next);
    if (detail::isControl(following)) following = detail::kReplacement;
    const int followingWidth = codePointWidth(following);
    // A mark joins the cell before it; after a joiner the next character is part of the same
    // glyph (emoji sequences), and the cluster takes the wider of the two.
    if (followingWidth != 0 && !joinNext) break;
    appendUtf8(out.text, following);
    out.width = std::max(out.width, followingWidth);
    joinNext = following == detail::kZeroWidthJoiner;
    pos = next;
  }
  return true;
}

std::vector<Grapheme> splitGraphemes(std::string_view utf8) {
  std::vector<Grapheme> clusters;
  std::size_t pos = 0;
  Grapheme cluster;
  while (nextGrapheme(utf8, pos, cluster)) clusters.push_back(cluster);
  return clusters;
}

int textWidth(std::string_view utf8) {
  int width = 0;
  std::size_t pos = 0;
  Grapheme cluster;
  while (nextGrapheme(utf8, pos, cluster)) width += cluster.width;
  return width;
}

}  // namespace tui
