#include "tui/core/application.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>
#include <utility>

#include "tui/core/canvas.h"

namespace tui {

Application::Application(Screen& screen) : screen_(screen) { graveyard_.activate(); }

void Application::setRoot(Widget* root) {
  root_ = root;
  if (root_) setFocus(root_);
}

void Application::setFocus(Widget* widget) {
  if (focused_) {
    Widget* old = focused_;
    focused_ = nullptr;
    old->onFocusChanged(false);
  }
  if (!widget) return;
  // The widget either takes the focus itself (calls the setter with itself) or names another
  // widget, which is asked in turn; a container thus hands the focus down to a leaf.
  widget->focus([this, widget](Widget* target) {
    if (target == widget) {
      if (focused_ && focused_ != widget) focused_->onFocusChanged(false);
      focused_ = widget;
      widget->onFocusChanged(true);
    } else {
      setFocus(target);
    }
  });
}

void Application::enableMouse(bool on) {
  mouse_ = on;
  screen_.setMouseReporting(on);
}

void Application::stop() { stopped_ = true; }

bool Application::tooSmall() const {
  const Size size = screen_.size();
  return size.width < minimum_.width || size.height < minimum_.height;
}

namespace {

// Closes the screen when run() is left, whichever way.
class ScreenCloser {
 public:
  explicit ScreenCloser(Screen& screen) : screen_(screen) {}
  ScreenCloser(const ScreenCloser&) = delete;
  ScreenCloser& operator=(const ScreenCloser&) = delete;
  ~ScreenCloser() { screen_.close(); }

 private:
  Screen& screen_;
};

}  // namespace

base::Error Application::run() {
  if (base::Error opened = screen_.open(); opened.failed()) return opened;
  const ScreenCloser closer(screen_);
  stopped_ = false;
  failure_ = base::Error::success();
  renderer_.invalidate();
  screen_.setMouseReporting(mouse_);
  draw();
  while (!stopped_ && failure_.ok()) runOnce();
  return failure_;
}

bool Application::take(const WaitResult& result) {
  switch (result.kind) {
    case WaitResult::Kind::Timeout:
      return false;
    case WaitResult::Kind::Failure:
      failure_ = result.error;
      stopped_ = true;
      return false;
    case WaitResult::Kind::Event:
      handleEvent(result.event);
      return true;
  }
  return false;
}

bool Application::runOnce(std::optional<std::chrono::milliseconds> wait) {
  std::optional<SteadyClock::time_point> deadline;
  if (wait) deadline = SteadyClock::now() + *wait;
  if (!take(screen_.waitEvent(deadline))) return false;
  // Everything already waiting is handled before the frame: a deadline in the past asks the screen
  // only for what it has (it reads all pending input, but never waits for more).
  const auto batchEnd = SteadyClock::now() + kBatchBudget;
  while (!stopped_ && SteadyClock::now() < batchEnd && take(screen_.waitEvent(SteadyClock::now()))) {
  }
  if (!stopped_) draw();
  return true;
}

void Application::runUntilIdle() {
  while (!stopped_ && runOnce(std::chrono::milliseconds(0))) {
  }
}

void Application::handleEvent(const Event& event) {
  ++eventDepth_;
  const FocusSetter setter = [this](Widget* widget) { setFocus(widget); };
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyEvent>) {
          // Ctrl+C ends the program wherever the focus is; no capture may keep it.
          if (e.isCtrl('c')) {
            stop();
            return;
          }
          if (root_ && !tooSmall()) root_->deliverKey(e, setter);
        } else if constexpr (std::is_same_v<T, MouseEvent>) {
          if (root_ && !tooSmall()) root_->deliverMouse(e, setter);
        } else if constexpr (std::is_same_v<T, PasteEvent>) {
          if (root_ && !tooSmall()) root_->deliverPaste(e, setter);
        } else if constexpr (std::is_same_v<T, ResizeEvent>) {
          // A notice of a size change, even one that ends at the old size: the terminal may have
          // moved or cut what it showed, so the next frame repaints every cell.
          renderer_.invalidate();
        }
      },
      event);
  --eventDepth_;
  if (eventDepth_ == 0) buryRetired();
}

void Application::buryRetired() {
  if (graveyard_.empty()) return;
  // The focus may still rest on a retired widget when its owner could not move it: it goes back to
  // the root before the widget is destroyed, so no focus pointer outlives its widget.
  if (focused_ && graveyard_.holdsFocus()) setFocus(root_);
  graveyard_.clear();
}

void Application::draw() {
  CellBuffer& frame = renderer_.beginFrame(screen_);
  const Rect whole{0, 0, frame.width(), frame.height()};
  Canvas canvas(frame, whole);
  if (tooSmall()) {
    drawSizeNotice(canvas, frame.size());
    renderer_.present(screen_);
    return;
  }
  if (root_) {
    root_->setRect(whole);
    root_->draw(canvas);
  }
  // Overlays lie above the whole tree; one may ask for another, which then lies above it.
  for (auto overlays = canvas.takeOverlays(); !overlays.empty(); overlays = canvas.takeOverlays()) {
    for (auto& overlay : overlays) {
      Canvas top(frame, whole);
      overlay(top);
      for (auto& nested : top.takeOverlays()) canvas.drawOnTop(std::move(nested));
    }
  }
  renderer_.present(screen_);
}

void Application::drawSizeNotice(Canvas& canvas, Size screen) const {
  const auto size = [](Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); };
  const std::string notice = "Please enlarge the window to at least " + size(minimum_) + " (it is " + size(screen) +
                             "). Ctrl+C: Exit";
  // Word-wrapped to the screen's width (a word wider than that is cut), each line centred, the
  // block centred too.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < notice.size()) {
    std::string line;
    while (pos < notice.size()) {
      const std::size_t end = std::min(notice.find(' ', pos), notice.size());
      const std::string word = notice.substr(pos, end - pos);
      const std::size_t wanted = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (!line.empty() && wanted > static_cast<std::size_t>(screen.width)) break;
      line += (line.empty() ? "" : " ") + word;
      pos = end + 1;
    }
    lines.push_back(line);
  }
  const Style style{colors::White, colors::Black};
  canvas.fill(Rect{0, 0, screen.width, screen.height}, style);
  const int top = std::max(0, (screen.height - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size());
    canvas.print(std::max(0, (screen.width - width) / 2), top + static_cast<int>(i), lines[i], style, screen.width);
  }
}

void Application::discardInput() { screen_.discardInput(); }

bool Application::drawWhileBusy(Widget* listener) {
  bool interrupted = false;
  const auto now = SteadyClock::now();
  const FocusSetter setter = [this](Widget* widget) { setFocus(widget); };
  for (WaitResult waited = screen_.waitEvent(now); waited.kind == WaitResult::Kind::Event;
       waited = screen_.waitEvent(now)) {
    if (const auto* key = std::get_if<KeyEvent>(&waited.event); key && key->isCtrl('c')) {
      interrupted = true;
    } else if (std::holds_alternative<ResizeEvent>(waited.event)) {
      renderer_.invalidate();
    } else if (listener != nullptr && !interrupted && !tooSmall()) {
      // After a Ctrl+C nothing more is acted on, as in handleEvent.
      if (key != nullptr) listener->deliverKey(*key, setter);
      if (const auto* mouse = std::get_if<MouseEvent>(&waited.event)) listener->deliverMouse(*mouse, setter);
    }
  }
  draw();
  return interrupted;
}

}  // namespace tui
