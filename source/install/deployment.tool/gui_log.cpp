#include "install/deployment.tool/gui_log.h"

#include "install/deployment.tool/gui.h"
#include "tui/widgets/color_tags.h"
#include "install/deployment.tool/util_logger.h"

namespace kvn {

void GUI::logPopup() {
  const LogText log = readLog();
  if (log.error.failed()) {
    errorMessage(logLoadFailure);
    return;
  }
  // The log is shown exactly as read: a target path holding "[red]" stays text.
  textPopup("Deployment Log", tui::escapeColorTags(log.text), tui::Wrap::AtCell);
}

}  // namespace kvn
