#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "tui/core/renderer.h"
#include "tui/core/screen.h"
#include "tui/core/widget.h"

namespace tui {

// The event loop over one screen. Single-threaded and steppable: run() opens the screen and loops
// until stop(); tests call runOnce()/runUntilIdle() on a simulation screen instead.
class Application {
 public:
  explicit Application(Screen& screen);

  // The root is stretched over the whole screen at every redraw and receives the focus.
  void setRoot(Widget* root);
  Widget* root() const { return root_; }

  // Blurs the old holder, then asks `widget` to take the focus (it may pass it on).
  void setFocus(Widget* widget);
  Widget* focused() const { return focused_; }

  void enableMouse(bool on);

  // Ends run() after the current event; safe to call from any handler.
  void stop();
  bool stopped() const { return stopped_; }

  // Opens the screen, draws, handles events until stop(), closes the screen (also on failure).
  // Returns the terminal's error when it cannot be opened or fails.
  platform::Error run();

  // One step: waits for one event (up to `wait`; none: as long as it takes), handles it, redraws.
  // Returns false when nothing arrived in time. Ctrl+C stops the application before any capture.
  bool runOnce(std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Handles everything that is already queued, then returns.
  void runUntilIdle();

  void handleEvent(const Event& event);
  void draw();

  // Drops the input already waiting, unhandled: keys typed while a handler worked for long are
  // not acted on afterwards.
  void discardInput();

  // For a handler that works for long (a copy showing its progress): draws a frame now. Input that
  // arrived meanwhile is read but not acted on, only a size change is heeded (it repaints the whole
  // screen). Returns true when Ctrl+C was among that input, so the caller can end its work.
  bool drawWhileBusy();

  // Work to run after the current event's handlers (for example destroying a removed page).
  void defer(std::function<void()> work);

 private:
  Screen& screen_;
  Renderer renderer_;
  Widget* root_ = nullptr;
  Widget* focused_ = nullptr;
  bool stopped_ = false;
  bool mouse_ = false;
  platform::Error failure_;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace tui
