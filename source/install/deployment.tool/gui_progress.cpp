#include "install/deployment.tool/gui_progress.h"

#include "base/path.h"
#include "install/deployment.tool/gui.h"
#include "platform/console.h"
#include "tui/widgets/text_view.h"

namespace kvn {

namespace {

// Wide enough for "Copying " and a long file name; high enough for the three lines inside a
// border and a blank cell of margin.
constexpr int popupWidth = 56;
constexpr int popupHeight = 7;

int percentDone(const transaction::CopyProgress& progress) {
  if (progress.bytesTotal == 0) return progress.filesDone >= progress.filesTotal ? 100 : 0;
  if (progress.bytesDone >= progress.bytesTotal) return 100;
  return static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
}

}  // namespace

std::string progressText(const transaction::CopyProgress& progress) {
  if (!progress.waitingFor.empty()) return "Waiting for another deployment\ninto this folder to finish\n";
  std::string text = std::to_string(percentDone(progress)) + "%\n" + std::to_string(progress.filesDone) +
                     " of " + std::to_string(progress.filesTotal) + " files\n";
  if (!progress.currentFile.empty()) text += "Copying " + base::baseName(progress.currentFile);
  return text;
}

void DeployProgressReporter::show(const transaction::CopyProgress& progress) {
  if (view_ == nullptr) {
    auto made = boxedTextView("Deploying", tui::colors::Blue);
    made->setWrap(tui::Wrap::None);
    made->setScrollable(false);
    view_ = made.get();
    g_.addFramedPage(progressPageName, std::move(made), popupWidth, popupHeight);
  }
  view_->setText(progressText(progress));
}

bool FrameThrottle::due(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

void DeployProgressReporter::operator()(const transaction::CopyProgress& progress) {
  if (!throttle_.due(std::chrono::steady_clock::now())) return;
  show(progress);
  if (g_.app.drawWhileBusy()) {
    interrupted_ = true;
    platform::interruptProcess();
  }
}

}  // namespace kvn
