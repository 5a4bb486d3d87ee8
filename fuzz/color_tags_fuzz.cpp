// Fuzzes the colour-tag parser and the text layout built on it. Besides crashes and sanitizer
// reports it checks that runs are non-empty and never longer together than the input, that no run
// hides a tag (escaped and parsed again, it gives back the same run), that escaped text shows
// exactly as it was, and that wrapped lines never exceed the width unless one cluster alone is wider.
//
// Input layout: byte 0 is the wrap width (0-63) and mode; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tui/widgets/color_tags.h"
#include "tui/widgets/text_layout.h"
#include "tui/core/color.h"

namespace {

void checkRuns(std::string_view text) {
  const tui::Color base = tui::colors::White;
  std::size_t shownSize = 0;
  for (const tui::TaggedRun& run : tui::parseColorTags(text, base)) {
    if (run.text.empty()) std::abort();
    shownSize += run.text.size();
    // No run hides a tag: its text, escaped and parsed again, gives back the same run.
    const auto again = tui::parseColorTags(tui::escapeColorTags(run.text), run.foreground);
    if (again.size() != 1 || again[0].text != run.text || !(again[0].foreground == run.foreground)) std::abort();
  }
  // Tags and escapes only ever take bytes away.
  if (shownSize > text.size()) std::abort();
  // Escaped text is shown exactly as it was, in the base colour.
  std::string shown;
  for (const tui::TaggedRun& run : tui::parseColorTags(tui::escapeColorTags(text), base)) {
    if (!(run.foreground == base)) std::abort();
    shown += run.text;
  }
  if (shown != text) std::abort();
}

// Lines are in order and do not overlap, their widths add up, and none is wider than the limit
// unless it holds one cluster that alone is wider.
void checkLayout(std::string_view text, int width, tui::Wrap wrap) {
  const tui::TextFormat format{true, tui::colors::White, wrap};
  std::size_t previousEnd = 0;
  for (const tui::LineSpan& line : tui::layoutLines(text, format, width)) {
    if (line.begin < previousEnd || line.end < line.begin || line.end > text.size()) std::abort();
    previousEnd = line.end;
    int cells = 0;
    int clusters = 0;
    tui::forEachCluster(text, format, line, [&](std::string_view cluster, int cellWidth, tui::Color) {
      if (cluster.empty() || cellWidth < 1) std::abort();
      cells += cellWidth;
      ++clusters;
    });
    if (cells != line.width) std::abort();
    if (wrap != tui::Wrap::None && width > 0 && line.width > width && clusters != 1) std::abort();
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
