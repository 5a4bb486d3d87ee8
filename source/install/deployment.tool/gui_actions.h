#pragma once

#include <memory>
#include <string>
#include <utility>

#include "tui/widgets/form.h"

namespace kvn {

class GUI;

// The actions panel: "Deploy", "Automate", "Help", "Log" and "Quit" in one row.
class ActionsView : public tui::Form {
 public:
  explicit ActionsView(GUI& g) : gui(g) {}
  GUI& gui;
};

std::unique_ptr<ActionsView> NewActionsView(GUI& g);

// Whether the GUI's record is ready: (true, "") or (false, the readiness message).
std::pair<bool, std::string> formComplete(GUI& g);

}  // namespace kvn
