#include "gui_log.h"

#include "gui.h"
#include "util_logger.h"

namespace kvn {

void GUI::logPopup() {
  const LogText log = readLog();
  if (log.error.failed()) {
    errorMessage(logLoadFailure);
    return;
  }
  textPopup("Deployment Log", log.text, tui::Wrap::AtCell);
}

}  // namespace kvn
