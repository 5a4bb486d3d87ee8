#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tui {

class Widget;

// The one lifetime rule for anything taken out of the interface while an event is handled. A page
// closed by its own button, a tree replaced by its own selection handler, a dialog removed from its
// done handler: the object may be running one of its handlers at that very moment, so it is not
// destroyed at once but buried here, and the application empties the graveyard once the event has
// been handled (never during one). Whoever retires an object clears its own pointers to it at once
// (focus, current node); the application moves the focus away from a buried widget before it is
// destroyed.
//
// Main thread only.
class Graveyard {
 public:
  Graveyard() = default;
  Graveyard(const Graveyard&) = delete;
  Graveyard& operator=(const Graveyard&) = delete;
  ~Graveyard();

  template <class T>
  void bury(std::unique_ptr<T> object) {
    if (object) graves_.push_back(std::make_unique<Grave<T>>(std::move(object)));
  }
  bool empty() const { return graves_.empty(); }
  // True when a buried widget holds the focus (or contains the widget that does).
  bool holdsFocus() const;
  // Destroys everything buried, also what the destructors bury in turn.
  void clear();

  // The graveyard of the newest living application; nullptr when there is none.
  static Graveyard* active() { return living_.empty() ? nullptr : living_.back(); }
  // Makes this the active graveyard for as long as it lives, or until a newer one is activated.
  // Applications may end in any order: the newest one still living is active.
  void activate();

 private:
  struct Buried {
    virtual ~Buried() = default;
    virtual const Widget* widget() const = 0;
  };
  template <class T>
  struct Grave final : Buried {
    explicit Grave(std::unique_ptr<T> held) : object(std::move(held)) {}
    const Widget* widget() const override {
      if constexpr (std::is_base_of_v<Widget, T>) {
        return object.get();
      } else {
        return nullptr;
      }
    }
    std::unique_ptr<T> object;
  };

  std::vector<std::unique_ptr<Buried>> graves_;
  static inline std::vector<Graveyard*> living_;  // activated and not yet destroyed, oldest first
};

// Takes `object` out of use: buried in the active graveyard, to be destroyed after the event being
// handled; destroyed at once when no application lives (then no handler of it can be running).
template <class T>
void retire(std::unique_ptr<T> object) {
  if (Graveyard* graveyard = Graveyard::active()) graveyard->bury(std::move(object));
}

}  // namespace tui
