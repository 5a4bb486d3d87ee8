/*
 * Builds the one-row bordered actions panel and the readiness check behind it. formComplete turns
 * the deployer's Readiness into a pair, and whenComplete uses that pair to gate Deploy and
 * Automate, showing the readiness message in the error dialog instead. Help, Log and Quit act at
 * once.
 */
#include "install/deployment.tool/gui_actions.h"

#include "install/deployment.tool/gui.h"

namespace kvn {

std::pair<bool, std::string> formComplete(GUI& g) {
  const Readiness readiness = g.deployer.isReady();
  if (readiness.ready) return {true, ""};
  return {false, readiness.message};
}

namespace {

// Deploy and Automate go on only with a complete record; otherwise the readiness message is shown.
void whenComplete(GUI& g, void (*next)(GUI&)) {
  const auto [complete, message] = formComplete(g);
  if (!complete) {
    g.errorMessage(message);
    return;
  }
  next(g);
}

}  // namespace

std::unique_ptr<ActionsView> NewActionsView(GUI& g) {
  auto panel = std::make_unique<ActionsView>(g);
  // Every handler captures g by reference, so it may run only while that GUI lives.
  panel->addButton("Deploy", [&g] { whenComplete(g, confirmDeploy); });
  panel->addButton("Automate", [&g] { whenComplete(g, [](GUI& gui) { gui.automatePopup(); }); });
  panel->addButton("Help", [&g] { g.helpPopup(); });
  panel->addButton("Log", [&g] { g.logPopup(); });
  panel->addButton("Quit", [&g] { g.app.stop(); });
  panel->setHorizontal(true);
  panel->setBorder(true);
  panel->setPadding(1, 1, 1, 1);
  return panel;
}

}  // namespace kvn
