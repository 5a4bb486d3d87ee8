/*
 * Checks parseColorTags, which splits text into runs that each carry one foreground colour, and
 * escapeColorTags, whose output parseColorTags must turn back into the original text in the
 * default colour. Expected runs are compared as (text, colour) pairs, starting from white.
 */
#include "tui/widgets/color_tags.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

TEST(ColorTags, SplitsTextIntoColouredRuns) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::string, Color>> runs;
  };
  // A tag that is directly followed by another tag or by the end of input yields no run, so
  // "[red][yellow]x" gives one run and "[red]" gives none. In "[[red]x" only the first bracket is
  // text, because "[red]" right after it is still a valid tag.
  const Case cases[] = {
      {"plain", {{"plain", colors::White}}},
      {"[yellow]Edition[white] text", {{"Edition", colors::Yellow}, {" text", colors::White}}},
      {"before[red]after", {{"before", colors::White}, {"after", colors::Red}}},
      {"[red]a[-]b", {{"a", colors::Red}, {"b", colors::White}}},
      {"[red][yellow]x", {{"x", colors::Yellow}}},
      {"[darkblue]d", {{"d", colors::DarkBlue}}},
      // Brackets that hold no colour are text.
      {"[notacolour]x", {{"[notacolour]x", colors::White}}},
      {"C:\\[App]", {{"C:\\[App]", colors::White}}},
      {"[]", {{"[]", colors::White}}},
      {"open [red", {{"open [red", colors::White}}},
      {"[[red]x", {{"[", colors::White}, {"x", colors::Red}}},
      {"[red]", {}},
      {"", {}},
      // The escaped form of a tag is shown as the tag's text.
      {"C:\\Backup[red[]", {{"C:\\Backup[red]", colors::White}}},
      {"[yellow]a[1[]b", {{"a[1]b", colors::Yellow}}},
      {"[x[]", {{"[x[]", colors::White}}},
      {"[red[[]", {{"[red[]", colors::White}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, Color>> got;
    // White is passed as the default, so "[-]" in these cases goes back to white.
    for (const TaggedRun& run : parseColorTags(c.input, colors::White)) got.emplace_back(run.text, run.foreground);
    EXPECT_EQ(got, c.runs) << c.input;
  }
}

TEST(ColorTags, EscapedTextIsShownExactlyAsItWas) {
  // Real tags, escaped-looking tags and plain brackets are mixed here; once escaped, none of them
  // may change the colour.
  const char* texts[] = {"C:\\Apps\\Copy [1]", "/srv/[red]/[-]/x", "[[yellow]]", "plain [notacolour]", "[red[]", "[red[[]x[-]"};
  for (const char* text : texts) {
    std::string shown;
    for (const TaggedRun& run : parseColorTags(escapeColorTags(text), colors::White)) {
      EXPECT_EQ(run.foreground, colors::White) << text;
      shown += run.text;
    }
    EXPECT_EQ(shown, text);
  }
}

}  // namespace
}  // namespace tui
