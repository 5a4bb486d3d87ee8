#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "tui/core/canvas.h"
#include "tui/core/color.h"

namespace tui {

enum class Wrap { None, AtCell, AtWord };

// How a text is read and broken into display lines.
struct TextFormat {
  bool colorTags = false;  // interpret "[yellow]" and the like
  Color base;              // the colour before the first tag, and after "[-]"
  Wrap wrap = Wrap::AtCell;
};

// One display line: a byte range of the text (tags included) and the state it starts in. Lines
// hold no copy of the text, so a large text costs a few bytes a line and is drawn line by line.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  Color color;     // the colour in force at `begin`
  int column = 0;  // cells from the start of the logical line at `begin` (for tab stops)
  int width = 0;   // cells the line takes
};

// Breaks text into display lines: at line breaks (a CR is dropped), then, unless the wrap is None,
// at `width` cells: where the line is full, or after the last blank that fits when the word after
// it then fits on the next line (word wrap drops the blank it breaks at, and blanks that would
// start a continued line). A word too long for a line (a long path) breaks after the last "/" or
// "\" that fits, else where the line is full. Tabs advance to the next multiple of four cells.
std::vector<LineSpan> layoutLines(std::string_view text, const TextFormat& format, int width);

// Visits every cluster of a line with its width and colour; a tab comes as one blank cluster
// ("\t") as wide as it advances.
void forEachCluster(std::string_view text, const TextFormat& format, const LineSpan& line,
                    const std::function<void(std::string_view cluster, int width, Color color)>& visit);

// Draws a line from its cell `skip` on, at most `maxWidth` cells, on the given background.
void drawLine(Canvas& canvas, int x, int y, std::string_view text, const TextFormat& format, const LineSpan& line,
              int skip, int maxWidth, Color background);

}  // namespace tui
