#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

// One cluster of text that occupies one cell (width 1) or two (width 2): a base character with the
// combining marks that follow it. Invalid UTF-8 becomes U+FFFD, one cluster per bad byte.
struct Grapheme {
  std::string text;
  int width = 1;
};

// Cells taken by one code point: 0 for combining marks and zero-width characters, 2 for East Asian
// wide and fullwidth characters and emoji, 1 otherwise.
int codePointWidth(char32_t cp);

std::vector<Grapheme> splitGraphemes(std::string_view utf8);

// Reads the cluster at `pos` into `out` (reusing its storage) and advances `pos`; false at the end.
// The allocation-free form of splitGraphemes, for drawing.
bool nextGrapheme(std::string_view utf8, std::size_t& pos, Grapheme& out);

// Cells taken by the whole text.
int textWidth(std::string_view utf8);

// Decodes one code point at `pos`, advancing it; U+FFFD and one byte for invalid input.
char32_t decodeUtf8(std::string_view utf8, std::size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tui
