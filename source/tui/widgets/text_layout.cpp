#include "text_layout.h"

#include "color_tags.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr int kTabStop = 4;

bool isBlank(const StyledCluster& cluster) { return cluster.text == " "; }

std::vector<StyledLine> splitLines(std::string_view text, bool colorTags, Color base) {
  std::vector<TaggedRun> runs;
  if (colorTags) {
    runs = parseColorTags(text, base);
  } else {
    runs.push_back(TaggedRun{std::string(text), base});
  }
  std::vector<StyledLine> lines(1);
  int column = 0;
  for (const TaggedRun& run : runs) {
    std::size_t start = 0;
    while (start <= run.text.size()) {
      std::size_t end = run.text.find_first_of("\n\t\r", start);
      if (end == std::string::npos) end = run.text.size();
      for (Grapheme& g : splitGraphemes(std::string_view(run.text).substr(start, end - start))) {
        column += g.width;
        lines.back().push_back(StyledCluster{std::move(g.text), g.width, run.foreground});
      }
      if (end == run.text.size()) break;
      const char c = run.text[end];
      if (c == '\n') {
        lines.emplace_back();
        column = 0;
      } else if (c == '\t') {
        do {
          lines.back().push_back(StyledCluster{" ", 1, run.foreground});
        } while (++column % kTabStop != 0);
      }
      // A carriage return shows nothing: it only ever precedes a line feed in the texts we show.
      start = end + 1;
    }
  }
  return lines;
}

void wrapInto(std::vector<StyledLine>& out, StyledLine line, int width, Wrap wrap) {
  if (wrap == Wrap::None || width <= 0) {
    out.push_back(std::move(line));
    return;
  }
  StyledLine current;
  int currentWidth = 0;
  std::size_t breakAfter = 0;  // clusters before the last break opportunity (after a blank)
  bool continuation = false;
  for (StyledCluster& cluster : line) {
    if (wrap == Wrap::AtWord && continuation && current.empty() && isBlank(cluster)) continue;
    if (!current.empty() && currentWidth + cluster.width > width) {
      if (wrap == Wrap::AtWord && isBlank(cluster)) {
        // The blank where the line breaks is not carried to the next line.
        out.push_back(std::move(current));
        current.clear();
        currentWidth = 0;
        breakAfter = 0;
        continuation = true;
        continue;
      }
      StyledLine rest;
      if (wrap == Wrap::AtWord && breakAfter > 0) {
        const auto from = current.begin() + static_cast<std::ptrdiff_t>(breakAfter);
        rest.assign(std::make_move_iterator(from), std::make_move_iterator(current.end()));
        if (lineWidth(rest) + cluster.width <= width) {
          current.resize(breakAfter);
        } else {
          // The word would not fit on the next line either: break at the cell instead.
          std::move(rest.begin(), rest.end(), from);
          rest.clear();
        }
      }
      out.push_back(std::move(current));
      current = std::move(rest);
      currentWidth = lineWidth(current);
      breakAfter = 0;
      continuation = true;
    }
    current.push_back(std::move(cluster));
    currentWidth += current.back().width;
    if (isBlank(current.back())) breakAfter = current.size();
  }
  out.push_back(std::move(current));
}

}  // namespace

int lineWidth(const StyledLine& line) {
  int width = 0;
  for (const StyledCluster& cluster : line) width += cluster.width;
  return width;
}

std::vector<StyledLine> layoutText(std::string_view text, bool colorTags, Color base, int width, Wrap wrap) {
  std::vector<StyledLine> out;
  for (StyledLine& line : splitLines(text, colorTags, base)) wrapInto(out, std::move(line), width, wrap);
  return out;
}

void drawLine(Canvas& canvas, int x, int y, const StyledLine& line, int skip, int maxWidth, Color background) {
  int column = 0;
  for (const StyledCluster& cluster : line) {
    const int start = column;
    column += cluster.width;
    if (start < skip) continue;  // a wide character half scrolled away is not shown at all
    if (column - skip > maxWidth) break;
    canvas.put(x + start - skip, y, cluster.text, Style{cluster.color, background});
  }
}

}  // namespace tui
