// Fuzzes the colour-tag parser and the text layout built on it. Besides crashes and sanitizer
// reports it checks that the runs are non-empty pieces of the input in order, that no run hides a
// tag (parsing a run again gives back the same run), and that wrapped lines never exceed the width
// unless one cluster alone is wider.
//
// Input layout: byte 0 is the wrap width (0-63) and mode; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tui/widgets/color_tags.h"
#include "tui/widgets/text_layout.h"

namespace {

void checkRuns(std::string_view text) {
  const tui::Color base = tui::colors::White;
  std::size_t at = 0;
  for (const tui::TaggedRun& run : tui::parseColorTags(text, base)) {
    if (run.text.empty()) std::abort();
    const std::size_t found = text.find(run.text, at);
    if (found == std::string_view::npos) std::abort();
    at = found + run.text.size();
    const auto again = tui::parseColorTags(run.text, run.foreground);
    if (again.size() != 1 || again[0].text != run.text || !(again[0].foreground == run.foreground)) std::abort();
  }
}

void checkLayout(std::string_view text, int width, tui::Wrap wrap) {
  for (const tui::StyledLine& line : tui::layoutText(text, true, tui::colors::White, width, wrap)) {
    if (wrap == tui::Wrap::None || width <= 0) continue;
    if (tui::lineWidth(line) > width && !(line.size() == 1 && line[0].width > width)) {
      // A word-wrapped line may keep one blank past the edge only where it broke.
      if (!(wrap == tui::Wrap::AtWord && tui::lineWidth(line) - line.back().width <= width &&
            line.back().text == " ")) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int width = data[0] & 0x3F;
  const tui::Wrap wrap = (data[0] & 0xC0) == 0 ? tui::Wrap::None
                         : (data[0] & 0x80)    ? tui::Wrap::AtWord
                                               : tui::Wrap::AtCell;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkRuns(text);
  checkLayout(text, width, wrap);
  return 0;
}
