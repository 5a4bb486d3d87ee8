#pragma once

#include <chrono>
#include <optional>

#include "base/error.h"
#include "tui/core/graveyard.h"
#include "tui/core/renderer.h"
#include "tui/core/screen.h"
#include "tui/core/widget.h"

namespace tui {

// The event loop over one screen. Single-threaded and steppable: run() opens the screen and loops
// until stop(); tests call runOnce()/runUntilIdle() on a simulation screen instead.
//
// Input is handled in batches: every event already waiting is handled before a frame is drawn, so
// a backlog of keys costs one frame, not one frame a key. Widgets retired while an event is
// handled (see Graveyard) are destroyed once it has been handled.
class Application {
 public:
  // A batch that keeps finding more input draws at least this often, so a flood of events (mouse
  // motion, a held key) never freezes the picture.
  static constexpr std::chrono::milliseconds kBatchBudget{50};

  explicit Application(Screen& screen);

  // The root is stretched over the whole screen at every redraw and receives the focus.
  void setRoot(Widget* root);
  Widget* root() const { return root_; }

  // Blurs the old holder, then asks `widget` to take the focus (it may pass it on).
  void setFocus(Widget* widget);
  Widget* focused() const { return focused_; }

  void enableMouse(bool on);

  // The smallest screen on which every part of the interface fits. On a smaller one a centred
  // notice asks for a larger window (naming this size) instead of a cut picture, and keys, clicks
  // and pastes are dropped, since they would act on what cannot be seen; Ctrl+C still stops, and
  // a resize back to this size shows the interface whole again. Default: no minimum.
  void setMinimumSize(Size size) { minimum_ = size; }
  bool tooSmall() const;

  // Ends run() after the current event; safe to call from any handler.
  void stop();
  bool stopped() const { return stopped_; }

  // Opens the screen, draws, handles events until stop(), closes the screen on every road out
  // (failure and exceptions included). Returns the terminal's error when it cannot be opened or
  // fails.
  base::Error run();

  // One step: waits for an event (up to `wait`; none: as long as it takes), handles it and every
  // event that is already waiting after it, then draws once. Returns false when nothing arrived in
  // time. Ctrl+C stops the application before any capture; nothing after it is handled.
  bool runOnce(std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Handles everything that is already queued, then returns.
  void runUntilIdle();

  // Handles one event, then destroys what its handlers retired. A nested call (an event handled
  // from inside a handler) leaves the graveyard to the outermost one.
  void handleEvent(const Event& event);
  void draw();

  // Drops the input already waiting, unhandled: keys typed while a handler worked for long are
  // not acted on afterwards.
  void discardInput();

  // For a handler that works for long (a copy showing its progress): draws a frame now. Input that
  // arrived meanwhile is read but not acted on, only a size change is heeded (it repaints the whole
  // screen), unless `listener` is given: keys and mouse events then go to it alone (a pop-up that
  // stays answerable during the work, such as one that lets the user stop waiting). Returns true
  // when Ctrl+C was among that input, so the caller can end its work.
  bool drawWhileBusy(Widget* listener = nullptr);

 private:
  // Handles `result` if it is an event; records a failure. Returns true for an event.
  bool take(const WaitResult& result);
  void buryRetired();
  void drawSizeNotice(Canvas& canvas, Size screen) const;

  Screen& screen_;
  Renderer renderer_;
  Graveyard graveyard_;
  Widget* root_ = nullptr;
  Widget* focused_ = nullptr;
  bool stopped_ = false;
  bool mouse_ = false;
  Size minimum_{0, 0};
  int eventDepth_ = 0;
  base::Error failure_;
};

}  // namespace tui
