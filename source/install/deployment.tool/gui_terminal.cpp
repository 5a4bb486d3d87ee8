#include "install/deployment.tool/gui.h"
#include "tui/screens/terminal_screen.h"

namespace kvn {

// Kept apart from gui.cpp so that tests, which build the interface over a simulation screen, do not
// link the real terminal.
NewGUIResult NewGUI(GuiServices services) {
  Deployer record = NewDeployer();
  if (base::Error failed = prepareInterfaceRecord(record); failed.failed()) return {nullptr, failed};
  std::unique_ptr<tui::Screen> terminal = tui::makeTerminalScreen();
  tui::Screen& screen = *terminal;
  return {std::make_unique<GUI>(std::move(terminal), screen, std::move(record), std::move(services)), {}};
}

base::Error refuseInterfaceTerminal() { return tui::refuseTerminalBeforeOpening(); }

}  // namespace kvn
