#include "tui/core/graveyard.h"

#include <algorithm>

#include "tui/core/widget.h"

namespace tui {

Graveyard::~Graveyard() {
  clear();
  std::erase(living_, this);
}

void Graveyard::activate() {
  if (std::find(living_.begin(), living_.end(), this) == living_.end()) living_.push_back(this);
}

bool Graveyard::holdsFocus() const {
  for (const auto& grave : graves_) {
    if (const Widget* widget = grave->widget(); widget && widget->hasFocus()) return true;
  }
  return false;
}

void Graveyard::clear() {
  // A destructor may retire more (a page owning a tree view); those go in the next round.
  while (!graves_.empty()) {
    std::vector<std::unique_ptr<Buried>> round;
    round.swap(graves_);
  }
}

}  // namespace tui
