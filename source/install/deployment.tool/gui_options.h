#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "tui/widgets/form.h"

namespace kvn {

class GUI;

// The options panel "CUSTOMIZE": the "Edition" drop-down and the "Target Path" button. Every choice
// goes straight into the GUI's record through its setters; a refusal is shown in the error dialog
// and the summary pane is re-rendered from the record.
class OptionsView : public tui::Form {
 public:
  explicit OptionsView(GUI& g) : gui(g) {}
  GUI& gui;
};

// The ten blanks of the drop-down's empty first option.
inline constexpr const char* blankEdition = "          ";

// Builds the panel. Attaching the edition handler reports the blank option at once, so an error
// dialog is added while the panel is built (beneath the main screen, which is added afterwards).
std::unique_ptr<OptionsView> NewOptionsView(GUI& g);

// The edition handler: lower-cases the option, hands it to setEdition, shows a refusal with
// "ERROR: " before it, then refreshes the summary pane in every case.
void chooseEdition(GUI& g, const std::string& option);

// The path handler of the browser: stores an accepted path and refreshes the pane, or shows the
// refusal. Always succeeds (the browser does not look at the result).
base::Error choosePath(GUI& g, const std::string& path);

}  // namespace kvn
