#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "transaction/tree_copy.h"

namespace tui {
class Modal;
class TextView;
}  // namespace tui

namespace kvn {

class GUI;

// The page that shows how far a deployment's copy has come, or that it waits for another deployment.
inline constexpr const char* progressPageName = "deployProgress";
// The waiting pop-up's one button.
inline constexpr const char* stopWaitingLabel = "Stop waiting";

// The pop-up's text: the share of bytes done ("42%"), the files done of all, the file being copied.
std::string progressText(const transaction::CopyProgress& progress);

// The waiting pop-up's text: that it waits, and how long it has waited of how long it will at most
// ("waiting 0:12 of 2:00", minutes and seconds, each rounded down).
std::string waitingText(std::chrono::milliseconds waited, std::chrono::milliseconds limit);

// Lets a frame through at most every `interval`; the first one always.
class FrameThrottle {
 public:
  explicit FrameThrottle(std::chrono::milliseconds interval) : interval_(interval) {}
  bool due(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The copy's progress handler for the interface: shows the pop-up (the page progressPageName,
// added on the first report) and draws it, about 20 times a second at most. Keys typed meanwhile
// are not acted on; Ctrl+C among them interrupts the process (see platform::interruptProcess), and
// `interrupted` tells the caller when that returned.
// While the copy waits for another deployment into the same folder, the pop-up is a dialog with the
// time waited of the most it will wait and the button "Stop waiting"; that button (Enter, a click)
// or Escape makes stopWaiting() true. Only input that arrives after the dialog was first drawn acts
// on it: a key typed ahead for the confirmation never stops a wait the user has not seen.
class DeployProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit DeployProgressReporter(GUI& g, Clock now = std::chrono::steady_clock::now);
  void operator()(const transaction::CopyProgress& progress);
  bool interrupted() const { return interrupted_; }
  // Asked by the copy while it waits for another deployment.
  bool stopWaiting() const { return stopWaiting_; }

 private:
  void show(const transaction::CopyProgress& progress, std::chrono::steady_clock::time_point now);
  void showWaiting(std::chrono::steady_clock::time_point now);

  GUI& g_;
  Clock now_;
  tui::TextView* view_ = nullptr;  // owned by its page while the copy runs
  tui::Modal* waiting_ = nullptr;  // owned by its page while the copy waits
  std::optional<std::chrono::steady_clock::time_point> waitingSince_;
  FrameThrottle throttle_{std::chrono::milliseconds(50)};
  bool interrupted_ = false;
  bool stopWaiting_ = false;
};

}  // namespace kvn
