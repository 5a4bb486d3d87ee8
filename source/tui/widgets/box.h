#pragma once

#include <string>

#include "tui/core/color.h"
#include "tui/core/widget.h"

namespace tui {

enum class Align { Left, Center, Right };

// The theme: where nobody names a colour, these apply.
namespace theme {
inline constexpr Color Background = colors::Black;
inline constexpr Color Border = colors::White;
inline constexpr Color Title = colors::White;
inline constexpr Color PrimaryText = colors::White;
inline constexpr Color Graphics = colors::White;
inline constexpr Color Label = colors::Yellow;
inline constexpr Color FieldBackground = colors::Blue;
inline constexpr Color ButtonBackground = colors::Blue;
}  // namespace theme

// A rectangle with an optional border and title, inner padding and a background. Every widget that
// shows a frame derives from it; innerRect() is where the content goes.
class Box : public Widget {
 public:
  Box& setBorder(bool on);
  Box& setBorderColor(Color color);
  Box& setTitle(std::string title);
  Box& setTitleAlign(Align align);
  Box& setTitleColor(Color color);
  Box& setPadding(int top, int bottom, int left, int right);
  Box& setBackgroundColor(Color color);
  // When false the box paints no background (a layout container's spacers show what lies beneath).
  Box& setPaintsBackground(bool on);

  bool hasBorder() const { return border_; }
  const std::string& title() const { return title_; }
  Color backgroundColor() const { return background_; }

  // The rectangle inside border and padding.
  Rect innerRect() const;

  void draw(Canvas& canvas) override;

 protected:
  // Background, border and title; derived widgets call it first, then draw into innerRect().
  void drawFrame(Canvas& canvas);
  // A left click inside takes the focus; derived widgets extend this.
  bool handleMouse(const MouseEvent& mouse, const FocusSetter& setFocus) override;

 private:
  bool border_ = false;
  bool paintsBackground_ = true;
  Color borderColor_ = theme::Border;
  Color titleColor_ = theme::Title;
  Color background_ = theme::Background;
  std::string title_;
  Align titleAlign_ = Align::Center;
  int padTop_ = 0, padBottom_ = 0, padLeft_ = 0, padRight_ = 0;
};

}  // namespace tui
