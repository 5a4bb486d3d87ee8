#pragma once

#include <memory>
#include <string>

#include "tui/widgets/text_view.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

// The summary pane: a bordered text view titled "DEPLOYMENT DETAILS" showing the interface's record
// literally (no colour tags), wrapped at the cell. It renders the GUI's own record, which it does
// not own.
class SummaryView {
 public:
  SummaryView(std::unique_ptr<tui::TextView> pane, Deployer& record);

  tui::TextView* deployerPane;  // valid as long as the GUI lives, wherever the pane is placed
  Deployer& deployer;

  // Re-renders the pane from the record.
  void updateGUI();
  // The confirmation text: "DEPLOYMENT DETAILS", a rule of 37 hyphens, then the record's lines.
  // Both show each value on one line (base::visibleText).
  std::string String() const;

  // Hands the pane to the main screen's layout (once); deployerPane stays valid.
  std::unique_ptr<tui::TextView> takePane() { return std::move(ownedPane_); }

 private:
  std::unique_ptr<tui::TextView> ownedPane_;
};

std::unique_ptr<SummaryView> NewSummaryView(Deployer& record);

}  // namespace kvn
