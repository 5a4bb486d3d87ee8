#include "tui/widgets/color_tags.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

TEST(ColorTags, SplitsTextIntoColouredRuns) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::string, Color>> runs;
  };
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
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, Color>> got;
    for (const TaggedRun& run : parseColorTags(c.input, colors::White)) got.emplace_back(run.text, run.foreground);
    EXPECT_EQ(got, c.runs) << c.input;
  }
}

}  // namespace
}  // namespace tui
