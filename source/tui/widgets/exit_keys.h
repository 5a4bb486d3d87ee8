#pragma once

#include <functional>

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

// The keys that end an input field or a text view: reported to its done handler, when it has one.
// True when the key was one of them and was reported.
inline bool reportDoneKey(Key key, const std::function<void(Key)>& done) {
  switch (key) {
    case Key::Enter:
    case Key::Escape:
    case Key::Tab:
    case Key::Backtab:
      if (!done) return false;
      done(key);
      return true;
    default:
      return false;
  }
}

}  // namespace tui
