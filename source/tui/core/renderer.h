#pragma once

#include "tui/core/cell_buffer.h"
#include "tui/core/screen.h"

namespace tui {

// Keeps the front buffer (what the terminal shows) and the back buffer (the frame being drawn)
// and sends the screen only the cells that differ. A size change invalidates the front buffer
// and causes exactly one full repaint.
class Renderer {
 public:
  // The back buffer, sized to the screen and cleared, ready for a new frame.
  CellBuffer& beginFrame(const Screen& screen);
  // Writes the changed cells and the cursor, then flushes once.
  void present(Screen& screen);
  void invalidate();

 private:
  CellBuffer front_;
  CellBuffer back_;
  bool valid_ = false;
};

}  // namespace tui
