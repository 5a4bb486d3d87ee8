/*
 * Turns cell writes into one frame of escape sequences in out_. writeCells and clearAll open the
 * frame through beginOutput. moveTo and applyStyle send only the difference from the cursor place
 * and style last assumed. takeFrame places the cursor, closes the frame and hands the string over.
 * The assumed state outlives a frame: an empty position_ or style_ means unknown and forces the
 * full sequence next time, and reset returns everything to unknown.
 */
#include "tui/core/vt_writer.h"

#include <algorithm>

#include "tui/core/color.h"

namespace tui {
namespace {

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// Parameters are joined with ';' and none precedes the first: 1 then 4 give "1;4".
void appendParam(std::string& params, int value) {
  if (!params.empty()) params += ';';
  appendNumber(params, value);
}

struct AttributeCode {
  std::uint8_t attribute;
  int code;
};
constexpr AttributeCode kAttributeCodes[] = {
    {AttrBold, 1}, {AttrDim, 2}, {AttrItalic, 3}, {AttrUnderline, 4}, {AttrReverse, 7},
};

// A control byte in cell text would act on the terminal; C1 controls (U+0080-U+009F, bytes C2 80-9F)
// too, on terminals that honour them.
bool holdsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

// cursorVisible_ is kept, but with cursorVisibilityKnown_ false the next frame sends a hide or
// show in any case.
void VtWriter::reset() {
  out_.clear();
  framing_ = false;
  position_.reset();
  style_.reset();
  shownCursor_.reset();
  cursorVisibilityKnown_ = false;
}

void VtWriter::beginOutput() {
  if (framing_) return;
  framing_ = true;
  out_ += vt::BeginSynchronized;
  // Drawing with a visible cursor makes it flicker across the screen on terminals that ignore
  // the synchronized-output mark.
  if (cursorVisible_ || !cursorVisibilityKnown_) {
    out_ += vt::HideCursor;
    cursorVisible_ = false;
    cursorVisibilityKnown_ = true;
  }
}

void VtWriter::moveTo(int x, int y) {
  // Picks the shorter of the absolute and relative moves. From (5, 3) to (9, 3) the absolute
  // ESC[4;10H is 7 bytes and the relative ESC[4C is 4, so the relative wins. A one-column step
  // omits the number (ESC[C). With no known position only the absolute form is used.
  if (position_ && position_->x == x && position_->y == y) return;
  std::string best = "\x1b[";
  appendNumber(best, y + 1);
  if (x > 0) {
    best += ';';
    appendNumber(best, x + 1);
  }
  best += 'H';
  if (position_ && position_->y == y) {
    std::string relative;
    if (x == 0) {
      relative = "\r";
    } else {
      const int distance = x - position_->x;
      relative = "\x1b[";
      if (distance != 1 && distance != -1) appendNumber(relative, distance > 0 ? distance : -distance);
      relative += distance > 0 ? 'C' : 'D';
    }
    if (relative.size() < best.size()) best = relative;
  } else if (position_ && x == 0 && position_->y + 1 == y) {
    best = "\r\n";  // the terminal's output processing is off, so this is one line down
  }
  out_ += best;
  position_ = Point{x, y};
}

void VtWriter::appendColor(std::string& params, Color color, bool background) const {
  // Foreground codes start at 30 and background at 40. Default is 39/49, palette 0-7 gives 30-37,
  // and 8-15 gives the bright 90-97 (index 10 as foreground gives 92). Higher indexes use the
  // extended 38;5;n or 48;5;n.
  const int base = background ? 40 : 30;
  switch (color.kind()) {
    case Color::Kind::Default:
      appendParam(params, base + 9);
      return;
    case Color::Kind::Palette:
      if (color.index() < 8) {
        appendParam(params, base + color.index());
      } else if (color.index() < 16) {
        appendParam(params, base + 60 + color.index() - 8);
      } else {
        appendParam(params, base + 8);
        appendParam(params, 5);
        appendParam(params, color.index());
      }
      return;
    case Color::Kind::Rgb:
      appendParam(params, base + 8);
      if (depth_ == ColorDepth::TrueColor) {
        appendParam(params, 2);
        appendParam(params, color.red());
        appendParam(params, color.green());
        appendParam(params, color.blue());
      } else {
        appendParam(params, 5);
        appendParam(params, nearestPaletteIndex(color.red(), color.green(), color.blue()));
      }
      return;
  }
}

void VtWriter::applyStyle(const Style& cellStyle) {
  // A highlight mark is no terminal attribute: the colours already show it.
  Style style = cellStyle;
  style.attributes &= static_cast<std::uint8_t>(~AttrHighlight);
  if (style_ && *style_ == style) return;
  std::string params;
  // An attribute can only be switched off by a full reset (the off codes are not universal).
  const bool reset = !style_ || (style_->attributes & ~style.attributes) != 0;
  // From bold+underline to bold, underline must go, so the parameters restart at 0 and re-add
  // bold: "0;1". From bold to bold+italic only "3" is added. After a 0 both colours are default,
  // so only non-default ones are sent.
  const std::uint8_t added = reset ? style.attributes : (style.attributes & ~style_->attributes);
  if (reset) params += '0';
  for (const AttributeCode& attribute : kAttributeCodes) {
    if (added & attribute.attribute) appendParam(params, attribute.code);
  }
  if (reset ? style.foreground != Color{} : style.foreground != style_->foreground) {
    appendColor(params, style.foreground, false);
  }
  if (reset ? style.background != Color{} : style.background != style_->background) {
    appendColor(params, style.background, true);
  }
  out_ += "\x1b[";
  out_ += params;
  out_ += 'm';
  style_ = style;
}

void VtWriter::appendText(const std::string& text) {
  if (holdsControl(text)) {
    out_ += "\xef\xbf\xbd";
  } else {
    out_ += text;
  }
}

void VtWriter::writeCells(int x, int y, std::span<const Cell> cells) {
  beginOutput();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    // A width-0 cell is the second half of a wide character; skipping it keeps x + i equal to the
    // screen column.
    if (cell.width == 0) continue;  // drawn by the wide character before it
    moveTo(x + static_cast<int>(i), y);
    applyStyle(cell.style);
    appendText(cell.text);
    const int next = position_->x + cell.width;
    // At the last column the terminal holds the cursor in a pending wrap; its place is uncertain.
    if (size_.width > 0 && next >= size_.width) {
      position_.reset();
    } else {
      position_->x = next;
    }
  }
}

void VtWriter::clearAll() {
  beginOutput();
  // Reset the style first: the erase fills with the active background.
  out_ += vt::ResetStyle;
  out_ += "\x1b[2J";
  // Dropping position_ makes the next write place the cursor absolutely.
  style_ = Style{};
  position_.reset();
}

std::string VtWriter::takeFrame() {
  const bool cursorChanged = !cursorVisibilityKnown_ || wantedCursor_ != shownCursor_ ||
                             cursorVisible_ != wantedCursor_.has_value();
  // When nothing was drawn and the cursor is already as wanted, the frame is empty, without even
  // the synchronized marks.
  if (!framing_ && !cursorChanged) return {};
  if (wantedCursor_) {
    // The cursor is moved after all cells, so it ends the frame where it should be shown.
    moveTo(wantedCursor_->x, wantedCursor_->y);
    if (!cursorVisible_ || !cursorVisibilityKnown_) out_ += vt::ShowCursor;
    cursorVisible_ = true;
  } else if (cursorVisible_ || !cursorVisibilityKnown_) {
    out_ += vt::HideCursor;
    cursorVisible_ = false;
  }
  cursorVisibilityKnown_ = true;
  shownCursor_ = wantedCursor_;
  if (framing_) out_ += vt::EndSynchronized;
  framing_ = false;
  std::string frame;
  frame.swap(out_);
  return frame;
}

std::string vt::clipboardSequence(std::string_view text) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\x1b]52;c;";
  // Base64: three input bytes become four characters. A last group of n bytes (1 or 2) gives n + 1
  // characters padded with '=', so four bytes of text become eight characters ending in "==".
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out + "\x07";
}

}  // namespace tui
