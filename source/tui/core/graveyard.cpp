#include "tui/core/graveyard.h"

#include "tui/core/widget.h"

namespace tui {

Graveyard::~Graveyard() {
  clear();
  if (activated_ && active_ == this) active_ = previous_;
}

void Graveyard::activate() {
  if (activated_) return;
  previous_ = active_;
  active_ = this;
  activated_ = true;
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
