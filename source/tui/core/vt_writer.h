#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tui/core/cell_buffer.h"
#include "tui/core/geometry.h"

namespace tui {

// The mode switches shared by the writer and the terminal backends.
namespace vt {
inline constexpr std::string_view BeginSynchronized = "\x1b[?2026h";
inline constexpr std::string_view EndSynchronized = "\x1b[?2026l";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view ResetStyle = "\x1b[0m";

// The sequence that puts `text` on the terminal's clipboard (OSC 52, the text in base64).
std::string clipboardSequence(std::string_view text);
}  // namespace vt

// What the terminal can show: every terminal here knows the 256-colour palette; true colour only
// where it says so (COLORTERM=truecolor or 24bit), else true colours go to the nearest entry.
enum class ColorDepth { Palette256, TrueColor };

// Turns the renderer's "write these cells here" into escape sequences for a VT-compatible
// terminal, tracking where the terminal's cursor is and which style is active so that it moves
// and changes style only when needed. A frame is bracketed by synchronized-output marks (mode
// 2026; terminals without it ignore them) and collected into one string for one write.
// Pure code: no terminal is touched here.
class VtWriter {
 public:
  explicit VtWriter(ColorDepth depth = ColorDepth::Palette256) : depth_(depth) {}

  // The screen width: writing the last column leaves the cursor in an uncertain place.
  void setSize(Size size) { size_ = size; }
  // Forget what the terminal is assumed to show (after it was taken or given back).
  void reset();

  void writeCells(int x, int y, std::span<const Cell> cells);
  void clearAll();
  // Where the cursor should be shown at the end of the frame; none: hidden.
  void setCursor(std::optional<Point> position) { wantedCursor_ = position; }
  // Everything the frame needs, cursor placement included; empty when nothing changed.
  std::string takeFrame();

 private:
  void beginOutput();
  void moveTo(int x, int y);
  void applyStyle(const Style& style);
  void appendColor(std::string& params, Color color, bool background) const;
  void appendText(const std::string& text);

  ColorDepth depth_;
  Size size_;
  std::string out_;
  bool framing_ = false;  // the synchronized-output mark has been written for this frame
  std::optional<Point> position_;  // the terminal cursor; none: unknown
  std::optional<Style> style_;     // the active style; none: unknown
  std::optional<Point> wantedCursor_;
  std::optional<Point> shownCursor_;
  bool cursorVisible_ = true;  // assume the worst until we hide it
  bool cursorVisibilityKnown_ = false;
};

}  // namespace tui
