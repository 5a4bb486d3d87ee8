#include "install/deployment.tool/gui_summary.h"

#include "base/terminal_text.h"

namespace kvn {

namespace {

// The record as the interface shows it: every value on its one line, a control character in a
// folder's name (POSIX names may hold line feeds) shown as the replacement mark, as the path
// browser shows it.
std::string shownRecord(const Deployer& record) {
  Deployer shown = record;
  for (std::string* value : {&shown.platform, &shown.version, &shown.edition, &shown.targetPath}) {
    *value = base::visibleText(*value);
  }
  return shown.String();
}

}  // namespace

SummaryView::SummaryView(std::unique_ptr<tui::TextView> pane, Deployer& record)
    : deployerPane(pane.get()), deployer(record), ownedPane_(std::move(pane)) {}

void SummaryView::updateGUI() { deployerPane->setText(shownRecord(deployer)); }

std::string SummaryView::String() const {
  return "DEPLOYMENT DETAILS\n" + std::string(37, '-') + shownRecord(deployer);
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
