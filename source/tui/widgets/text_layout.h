#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/core/canvas.h"
#include "tui/core/color.h"

namespace tui {

enum class Wrap { None, AtCell, AtWord };

// One cell cluster of laid-out text with its foreground colour.
struct StyledCluster {
  std::string text;
  int width = 1;
  Color color;
};
using StyledLine = std::vector<StyledCluster>;

// Splits text into display lines: at line breaks (a CR before LF is dropped), then, unless `wrap`
// is None, at `width` cells: at the cell where the line is full, or after the last blank that fits
// (a word longer than the line still breaks at the cell). Colour tags are interpreted when
// `colorTags` is set; a tag's colour carries over line breaks. Tabs advance to the next multiple
// of four cells.
std::vector<StyledLine> layoutText(std::string_view text, bool colorTags, Color base, int width, Wrap wrap);

int lineWidth(const StyledLine& line);

// Draws one line from cell `skip` on, at most `maxWidth` cells, on the given background.
void drawLine(Canvas& canvas, int x, int y, const StyledLine& line, int skip, int maxWidth, Color background);

}  // namespace tui
