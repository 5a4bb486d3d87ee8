#include "tui/core/text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

TEST(CodePointWidth, ClassifiesNarrowWideAndZeroWidth) {
  struct Case {
    char32_t cp;
    int width;
  };
  const Case cases[] = {
      {U'a', 1},      {U'\u00e9', 1},     {U'\u2588', 1},  // block element: narrow
      {U'\u2554', 1}, {U'\u0301', 0},     {U'\u20dd', 0},  // combining acute, enclosing circle
      {U'\u200b', 0}, {U'\u200d', 0},     {U'\ufe0f', 0},  // zero-width space, joiner, VS16
      {U'\u00ad', 1}, {U'\u4e2d', 2},     {U'\uac00', 2},  // soft hyphen shown; CJK; Hangul
      {U'\uff21', 2}, {U'\uff71', 1},     {U'\U0001F600', 2},  // fullwidth A; halfwidth katakana; emoji
      {U'\U0001F680', 2}, {U'\u2764', 1}, {U'\U00020000', 2},  // rocket; heart without VS16; CJK ext B
      {U'\U0002FFFD', 2}, {U'\u1160', 0}, {U'\u3000', 2},  // unassigned CJK plane; Hangul medial; ideographic space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codePointWidth(c.cp), c.width) << "U+" << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(TextWidth, CountsCellsOfWholeTexts) {
  struct Case {
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"", 0},
      {"Target Path: ", 13},
      {"e\xcc\x81", 1},                          // e + combining acute
      {"\xe4\xb8\xad\xe6\x96\x87", 4},           // two CJK ideographs
      {"a\xf0\x9f\x98\x80" "b", 4},              // emoji between letters
      {"\xe2\x86\x91\xe2\x86\x93", 2},           // arrows are narrow
      {"\xff\xfe", 2},                           // each bad byte one replacement cell
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 2},  // man ZWJ woman: one glyph
  };
  for (const Case& c : cases) EXPECT_EQ(textWidth(c.text), c.width) << c.text;
}

TEST(SplitGraphemes, JoinsMarksToTheCellBeforeAndReplacesWhatCannotBeShown) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> clusters;
    std::vector<int> widths;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain", "ab", {"a", "b"}, {1, 1}},
      {"combining marks stay with their base", "e\xcc\x81\xcc\xa3x", {"e\xcc\x81\xcc\xa3", "x"}, {1, 1}},
      {"wide", "\xe4\xb8\xad.", {"\xe4\xb8\xad", "."}, {2, 1}},
      {"emoji with variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", {"\xe2\x9d\xa4\xef\xb8\x8f"}, {1}},
      {"a leading mark gets a blank base", "\xcc\x81" "a", {" \xcc\x81", "a"}, {1, 1}},
      {"truncated sequence", "a\xe4\xb8", {"a", fffd, fffd}, {1, 1, 1}},
      {"overlong slash", "\xc0\xaf", {fffd, fffd}, {1, 1}},
      {"encoded surrogate", "\xed\xa0\x80", {fffd, fffd, fffd}, {1, 1, 1}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {fffd, fffd, fffd, fffd}, {1, 1, 1, 1}},
      {"stray continuation byte", "\x80z", {fffd, "z"}, {1, 1}},
      // An escape or other control byte in data must never reach the terminal as it is.
      {"control characters", "\x1b[2J\t", {fffd, "[", "2", "J", fffd}, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<Grapheme> clusters = splitGraphemes(c.text);
    ASSERT_EQ(clusters.size(), c.clusters.size()) << c.name;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      EXPECT_EQ(clusters[i].text, c.clusters[i]) << c.name << " cluster " << i;
      EXPECT_EQ(clusters[i].width, c.widths[i]) << c.name << " cluster " << i;
    }
  }
}

TEST(Utf8, EncodesAndDecodesEveryLengthAndRefusesSurrogates) {
  for (char32_t cp : {U'\x41', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string encoded;
    appendUtf8(encoded, cp);
    std::size_t pos = 0;
    EXPECT_EQ(decodeUtf8(encoded, pos), cp);
    EXPECT_EQ(pos, encoded.size());
  }
  std::string surrogate;
  appendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tui
