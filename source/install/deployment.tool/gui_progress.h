#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "transaction/tree_copy.h"

namespace tui {
class TextView;
}

namespace kvn {

class GUI;

// The page that shows how far a deployment's copy has come, over the confirmation dialog.
inline constexpr const char* progressPageName = "deployProgress";

// The pop-up's text: the share of bytes done ("42%"), the files done of all, the file being copied;
// or, while the copy waits for another deployment into the same folder, that it waits.
std::string progressText(const transaction::CopyProgress& progress);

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
class DeployProgressReporter {
 public:
  explicit DeployProgressReporter(GUI& g) : g_(g) {}
  void operator()(const transaction::CopyProgress& progress);
  bool interrupted() const { return interrupted_; }

 private:
  void show(const transaction::CopyProgress& progress);

  GUI& g_;
  tui::TextView* view_ = nullptr;  // owned by its page
  FrameThrottle throttle_{std::chrono::milliseconds(50)};
  bool interrupted_ = false;
};

}  // namespace kvn
