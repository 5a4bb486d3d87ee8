#include "tui/widgets/text_layout.h"

#include <algorithm>

#include "tui/widgets/color_tags.h"
#include "tui/core/text_width.h"

namespace tui {
namespace {

constexpr int kTabStop = 4;

struct WalkState {
  std::size_t pos = 0;
  Color color;
  int column = 0;
};

struct Piece {
  bool lineBreak = false;
  bool blank = false;  // a break opportunity: a blank or a tab
  std::string_view text;
  int width = 0;
  Color color;
};

// Reads a text cluster by cluster from a given state, applying colour tags on the way.
class ClusterWalker {
 public:
  ClusterWalker(std::string_view text, const TextFormat& format, WalkState start, std::size_t end)
      : full_(text), text_(text.substr(0, end)), format_(format), state_(start) {}

  const WalkState& state() const { return state_; }

  bool next(Piece& piece) {
    while (state_.pos < text_.size()) {
      const char c = text_[state_.pos];
      if (c == '\n') {
        ++state_.pos;
        state_.column = 0;
        piece = Piece{true, false, {}, 0, state_.color};
        return true;
      }
      if (c == '\r') {
        ++state_.pos;
        continue;
      }
      if (c == '\t') {
        const int width = kTabStop - state_.column % kTabStop;
        piece = Piece{false, true, text_.substr(state_.pos, 1), width, state_.color};
        ++state_.pos;
        state_.column += width;
        return true;
      }
      if (c == '[' && format_.colorTags) {
        // Tags are looked up in the whole text: an escaped tag can straddle the end of a line.
        if (const std::optional<ColorTag> tag = colorTagAt(full_, state_.pos, format_.base)) {
          state_.color = tag->color;
          state_.pos += tag->length;
          continue;
        }
        if (const std::optional<std::size_t> inner = escapedTagAt(full_, state_.pos, format_.base)) {
          // An escaped tag is plain text up to its inner bracket, which is left out.
          plainEnd_ = std::min(*inner, text_.size());
        } else if (isEscapeBracketAt(full_, state_.pos, format_.base)) {
          ++state_.pos;
          continue;
        }
      }

      // Plain text runs to the next character that means something here; a cluster never reaches
      // past it. Found once per run, not once per cluster.
      if (state_.pos >= plainEnd_) {
        plainEnd_ = text_.find_first_of(format_.colorTags ? "\n\r\t[" : "\n\r\t", state_.pos + 1);
        if (plainEnd_ == std::string_view::npos) plainEnd_ = text_.size();
      }
      const Color color = state_.color;
      nextGrapheme(text_.substr(0, plainEnd_), state_.pos, cluster_);
      state_.column += cluster_.width;
      // The cluster as the core made it: invalid bytes and control characters replaced, a lone mark
      // on a blank of its own. Valid until the next call.
      piece = Piece{false, cluster_.text == " ", cluster_.text, cluster_.width, color};
      return true;
    }
    return false;
  }

 private:
  std::string_view full_;
  std::string_view text_;  // up to where this walk ends
  const TextFormat& format_;
  WalkState state_;
  std::size_t plainEnd_ = 0;
  Grapheme cluster_;
};

}  // namespace

std::vector<LineSpan> layoutLines(std::string_view text, const TextFormat& format, int width) {
  std::vector<LineSpan> lines;
  const bool wraps = format.wrap != Wrap::None && width > 0;
  const bool words = format.wrap == Wrap::AtWord;
  ClusterWalker walker(text, format, WalkState{0, format.base, 0}, text.size());
  WalkState start = walker.state();  // where the current line begins
  int used = 0;                      // its width so far
  WalkState afterBlank;              // the last break opportunity on it, if any
  int usedAtBlank = 0;
  bool haveBlank = false;
  WalkState afterSeparator;  // the last path separator on it, where a word too long for a line breaks
  int usedAtSeparator = 0;
  bool haveSeparator = false;
  bool continued = false;  // the line continues a wrapped one
  auto finish = [&](std::size_t end, int lineWidth) {
    lines.push_back(LineSpan{start.pos, end, start.color, start.column, lineWidth});
  };

  Piece piece;
  for (WalkState before = walker.state(); walker.next(piece); before = walker.state()) {
    if (piece.lineBreak) {
      finish(before.pos, used);
      start = walker.state();
      used = 0;
      haveBlank = haveSeparator = continued = false;
      continue;
    }
    if (wraps) {
      if (words && continued && used == 0 && piece.blank) {
        start = walker.state();
        continue;
      }
      if (used > 0 && used + piece.width > width) {
        if (words && piece.blank) {
          finish(before.pos, used);
          start = walker.state();
          used = 0;
          haveBlank = haveSeparator = false;
          continued = true;
          continue;
        }
        if (words && haveBlank && used - usedAtBlank + piece.width <= width) {
          finish(afterBlank.pos, usedAtBlank);
          start = afterBlank;
          used -= usedAtBlank;
          usedAtSeparator -= usedAtBlank;  // a separator here lies in the word after the blank
        } else if (words && haveSeparator && used - usedAtSeparator + piece.width <= width) {
          // A word too long for a line (a long path) breaks after its last separator that fits,
          // so a folder or file name stays whole where it can.
          finish(afterSeparator.pos, usedAtSeparator);
          start = afterSeparator;
          used -= usedAtSeparator;
          haveSeparator = false;
        } else {
          // No blank to break at, or the word would not fit on the next line either.
          finish(before.pos, used);
          start = before;
          used = 0;
          haveSeparator = false;
        }
        haveBlank = false;
        continued = true;
      }
    }
    used += piece.width;
    if (piece.blank) {
      haveBlank = true;
      afterBlank = walker.state();
      usedAtBlank = used;
      haveSeparator = false;  // a blank is the better place to break
    } else if (piece.text == "/" || piece.text == "\\") {
      haveSeparator = true;
      afterSeparator = walker.state();
      usedAtSeparator = used;
    }
  }
  finish(text.size(), used);
  return lines;
}

void forEachCluster(std::string_view text, const TextFormat& format, const LineSpan& line,
                    const std::function<void(std::string_view, int, Color)>& visit) {
  ClusterWalker walker(text, format, WalkState{line.begin, line.color, line.column}, line.end);
  Piece piece;
  while (walker.next(piece)) {
    if (!piece.lineBreak) visit(piece.text, piece.width, piece.color);
  }
}

void drawLine(Canvas& canvas, int x, int y, std::string_view text, const TextFormat& format, const LineSpan& line,
              int skip, int maxWidth, Color background) {
  int column = 0;
  forEachCluster(text, format, line, [&](std::string_view cluster, int width, Color color) {
    const int start = column;
    column += width;
    // A wide character half scrolled away is not shown at all; nothing past the edge is drawn.
    if (start < skip || column - skip > maxWidth) return;
    const Style style{color, background};
    if (cluster == "\t") {
      canvas.fill(Rect{x + start - skip, y, width, 1}, style);
    } else {
      canvas.put(x + start - skip, y, cluster, style);
    }
  });
}

}  // namespace tui
