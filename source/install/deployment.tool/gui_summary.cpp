#include "install/deployment.tool/gui_summary.h"

namespace kvn {

SummaryView::SummaryView(std::unique_ptr<tui::TextView> pane, Deployer& record)
    : deployerPane(pane.get()), deployer(record), ownedPane_(std::move(pane)) {}

void SummaryView::updateGUI() { deployerPane->setText(deployer.String()); }

std::string SummaryView::String() const {
  return "DEPLOYMENT DETAILS\n" + std::string(37, '-') + deployer.String();
}

std::unique_ptr<SummaryView> NewSummaryView(Deployer& record) {
  // The toolkit's defaults are what the pane needs: literal text, wrapped at the cell, white.
  auto summary = std::make_unique<SummaryView>(std::make_unique<tui::TextView>(), record);
  summary->updateGUI();
  summary->deployerPane->setBorder(true);
  summary->deployerPane->setTitle("DEPLOYMENT DETAILS");
  summary->deployerPane->setTitleAlign(tui::Align::Left);
  return summary;
}

}  // namespace kvn
