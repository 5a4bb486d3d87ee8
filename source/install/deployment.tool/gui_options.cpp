#include "install/deployment.tool/gui_options.h"

#include <algorithm>

#include "install/deployment.tool/gui.h"
#include "install/deployment.tool/gui_summary.h"

namespace kvn {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  return text;
}

}  // namespace

void chooseEdition(GUI& g, const std::string& option) {
  if (const base::Error refused = g.deployer.setEdition(lowerCase(option)); refused.failed()) {
    g.errorMessage("ERROR: " + refused.message());
  }
  g.summary->updateGUI();
}

base::Error choosePath(GUI& g, const std::string& path) {
  if (const base::Error refused = g.deployer.setTargetPath(path); refused.failed()) {
    g.errorMessage("ERROR: " + refused.message());
    return base::Error::success();
  }
  g.summary->updateGUI();
  return base::Error::success();
}

std::unique_ptr<OptionsView> NewOptionsView(GUI& g) {
  auto panel = std::make_unique<OptionsView>(g);
  panel->addDropDown("Edition", {blankEdition, "Unicode", "Classic"}, 0,
                     [&g](const std::string& text, int) { chooseEdition(g, text); });
  panel->addButton("Target Path", [&g] {
    g.browserPopup("Target Path", false, [&g](const std::string& path) { return choosePath(g, path); });
  });
  panel->setHorizontal(true);
  panel->setBorder(true);
  panel->setPadding(1, 1, 3, 3);
  panel->setTitle("CUSTOMIZE");
  panel->setTitleAlign(tui::Align::Left);
  // The panel has no keys of its own (no key capture): Tab, the arrows, F1 and F5 are the main
  // screen's; Enter, clicks and typing act on the focused element as in any form.
  return panel;
}

}  // namespace kvn
