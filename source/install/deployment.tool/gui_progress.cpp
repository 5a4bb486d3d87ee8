#include "install/deployment.tool/gui_progress.h"

#include "base/path.h"
#include "install/deployment.tool/gui.h"
#include "install/deployment.tool/util_deployer.h"
#include "platform/console.h"
#include "tui/widgets/modal.h"
#include "tui/widgets/text_view.h"

namespace kvn {

namespace {

// Wide enough for "Copying " and a long file name; high enough for the three lines inside a
// border and a blank cell of margin.
constexpr int popupWidth = 56;
constexpr int popupHeight = 7;
constexpr const char* popupTitle = "Deploying";

int percentDone(const transaction::CopyProgress& progress) {
  if (progress.bytesTotal == 0) return progress.filesDone >= progress.filesTotal ? 100 : 0;
  if (progress.bytesDone >= progress.bytesTotal) return 100;
  return static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
}

// "m:ss", rounded down to the second.
std::string minutesAndSeconds(std::chrono::milliseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  const std::string ss = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (ss.size() < 2 ? "0" : "") + ss;
}

}  // namespace

std::string progressText(const transaction::CopyProgress& progress) {
  std::string text = std::to_string(percentDone(progress)) + "%\n" + std::to_string(progress.filesDone) +
                     " of " + std::to_string(progress.filesTotal) + " files\n";
  if (!progress.currentFile.empty()) text += "Copying " + base::baseName(progress.currentFile);
  return text;
}

std::string waitingText(std::chrono::milliseconds waited, std::chrono::milliseconds limit) {
  return "Waiting for another deployment into this folder to finish\n\nwaiting " + minutesAndSeconds(waited) +
         " of " + minutesAndSeconds(limit);
}

DeployProgressReporter::DeployProgressReporter(GUI& g, Clock now) : g_(g), now_(std::move(now)) {}

void DeployProgressReporter::show(const transaction::CopyProgress& progress,
                                  std::chrono::steady_clock::time_point now) {
  if (!progress.waitingFor.empty()) {
    showWaiting(now);
    return;
  }
  if (view_ == nullptr) {
    // Replaces the waiting dialog, if the copy waited first.
    waiting_ = nullptr;
    auto made = boxedTextView(popupTitle, tui::colors::Blue);
    made->setWrap(tui::Wrap::None);
    made->setScrollable(false);
    view_ = made.get();
    g_.addFramedPage(progressPageName, std::move(made), popupWidth, popupHeight);
  }
  view_->setText(progressText(progress));
}

void DeployProgressReporter::showWaiting(std::chrono::steady_clock::time_point now) {
  if (!waitingSince_) waitingSince_ = now;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *waitingSince_);
  if (waiting_ == nullptr) {
    view_ = nullptr;
    auto dialog = std::make_unique<tui::Modal>();
    dialog->setTitle(popupTitle);
    dialog->addButtons({stopWaitingLabel});
    // The button and Escape alike: the wait ends, the copy fails with waitStoppedText.
    dialog->setDoneHandler([this](int, const std::string&) { stopWaiting_ = true; });
    waiting_ = g_.pages->addPage(progressPageName, std::move(dialog), false, true);
  }
  waiting_->setText(waitingText(waited, lockWait()));
}

bool FrameThrottle::due(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

void DeployProgressReporter::operator()(const transaction::CopyProgress& progress) {
  const auto now = now_();
  if (!throttle_.due(now)) return;
  // Input typed before the waiting dialog was first drawn is dropped with that frame; once the wait
  // is over (the copy's view took the page), nothing listens any more.
  const bool waitingShown = waiting_ != nullptr;
  show(progress, now);
  tui::Widget* listener = waitingShown ? waiting_ : nullptr;
  if (g_.app.drawWhileBusy(listener)) {
    interrupted_ = true;
    platform::interruptProcess();
  }
}

}  // namespace kvn
