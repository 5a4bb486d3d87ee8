#pragma once

#include "tui/core/event.h"

namespace tui {

// The keys a form element leaves to its container to move the focus with.
inline bool isExitKey(Key key) {
  switch (key) {
    case Key::Tab:
    case Key::Backtab:
    case Key::Escape:
    case Key::Up:
    case Key::Down:
    case Key::Left:
    case Key::Right:
      return true;
    default:
      return false;
  }
}

}  // namespace tui
