// A small program to try the terminal layer by hand (in tmux, or any terminal): a form with a
// drop-down and buttons, a one-line field, a tree, an event log and a dialog on a page of its own.
// Tab moves between the panes, Ctrl+C quits. Not part of the product.
#include <cstdio>
#include <memory>
#include <string>

#include "tui/core/application.h"
#include "tui/core/text_width.h"
#include "tui/screens/held_output.h"
#include "tui/screens/terminal_screen.h"
#include "tui/widgets/flex.h"
#include "tui/widgets/form.h"
#include "tui/widgets/input_field.h"
#include "tui/widgets/modal.h"
#include "tui/widgets/pages.h"
#include "tui/widgets/text_view.h"
#include "tui/widgets/tree_view.h"

namespace {

// Builds a readable name: modifier prefixes in the fixed order Ctrl, Alt, Shift, then the rune as
// UTF-8 or the key's name.
std::string describeKey(const tui::KeyEvent& key) {
  std::string text;
  if (key.modifiers & tui::ModCtrl) text += "Ctrl+";
  if (key.modifiers & tui::ModAlt) text += "Alt+";
  if (key.modifiers & tui::ModShift) text += "Shift+";
  if (key.key == tui::Key::Rune) {
    tui::appendUtf8(text, key.rune);
  } else {
    static const char* const kNames[] = {"Rune", "Enter", "Tab", "Backtab", "Escape", "Backspace", "Delete",
                                         "Insert", "Up", "Down", "Left", "Right", "Home", "End", "PageUp",
                                         "PageDown", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
                                         "F10", "F11", "F12"};
    // kNames is indexed by the Key's numeric value, so its entries must stay in the order of
    // tui::Key.
    text += kNames[static_cast<int>(key.key)];
  }
  return text;
}

class Demo {
 public:
  explicit Demo(tui::Screen& screen) : app_(screen) { build(); }

  tui::Application& app() { return app_; }

 private:
  // Newest first, so the latest events are always in view.
  void log(const std::string& line) {
    std::string text = line + "\n" + log_->text();
    // The log keeps about 4000 bytes. Once longer, it is cut after the last newline at or before
    // byte 3000, so whole lines are dropped from the oldest end.
    if (text.size() > 4000) text.resize(text.rfind('\n', 3000) + 1);
    log_->setText(text);
    // Scrolling to the beginning keeps the newest line, which is first, in view.
    log_->scrollToBeginning();
  }

  void build() {
    auto main = std::make_unique<tui::Flex>(tui::FlexDirection::Column);

    auto banner = std::make_unique<tui::TextView>();
    banner->setDynamicColors(true).setWrap(tui::Wrap::None);
    banner->setText("[yellow]Terminal layer demo[white]  Tab: next pane  F2: dialog  Ctrl+C: quit\n"
                    "Wide text: \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80  combining: e\xcc\x81");
    banner->setBorder(true).setTitle("DEMO").setTitleAlign(tui::Align::Left);
    main->addItem(std::move(banner), 4, 1, false);

    auto middle = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
    auto form = std::make_unique<tui::Form>();
    form->setBorder(true).setTitle("FORM").setTitleAlign(tui::Align::Left);
    // log_ is assigned only further down in build, so the check skips any selection reported
    // before the log exists.
    form->addDropDown("Colour: ", {"Red", "Green", "Blue", "Yellow"}, 0,
                      [this](const std::string& text, int) { if (log_) log("chosen: " + text); });
    form->addButton("Dialog", [this] { openDialog(); });
    form->addButton("Quit", [this] { app_.stop(); });
    // The container takes ownership. The pointer it returns is kept so the Tab capture and the
    // handlers can reach the widget.
    form_ = middle->addItem(std::move(form), 30, 1, true);

    auto tree = std::make_unique<tui::TreeView>();
    auto root = std::make_unique<tui::TreeNode>("C:\\");
    for (const char* name : {"Program Files", "Users", "Windows"}) {
      auto child = std::make_unique<tui::TreeNode>(name);
      child->addChild(std::make_unique<tui::TreeNode>("App"));
      root->addChild(std::move(child));
    }
    tree->setRoot(std::move(root));
    tree->setSelectedHandler([this](tui::TreeNode& node) { log("selected: " + node.text()); });
    tree->setBorder(true).setTitle("TREE").setTitleAlign(tui::Align::Left);
    tree_ = middle->addItem(std::move(tree), 0, 1, false);

    auto events = std::make_unique<tui::TextView>();
    events->setBorder(true).setTitle("EVENTS").setTitleAlign(tui::Align::Left);
    log_ = middle->addItem(std::move(events), 0, 1, false);
    main->addItem(std::move(middle), 0, 1, true);

    auto field = std::make_unique<tui::InputField>();
    field->setLabel("Path: ").setPlaceholder("type or paste a path");
    field->setBorder(true);
    // Only Enter logs the field; any other key that ends the edit is ignored.
    field->setDoneHandler([this](tui::Key key) {
      if (key == tui::Key::Enter) log("entered: " + field_->text());
    });
    field_ = main->addItem(std::move(field), 3, 1, false);

    // Tab cycles the panes; every key is shown in the log first.
    main->setKeyCapture([this](const tui::KeyEvent& key) -> std::optional<tui::KeyEvent> {
      // Logged first, so even keys swallowed below appear in the log.
      log("key: " + describeKey(key));
      if (key.key == tui::Key::F2) {
        openDialog();
        return std::nullopt;
      }
      if (key.key == tui::Key::Tab) {
        // The last pane found holding the focus decides. If none does, current stays 0 and Tab
        // goes to the tree. From field_ (3) it wraps to (3 + 1) % 4 = 0, the form.
        tui::Widget* order[] = {form_, tree_, log_, field_};
        int current = 0;
        for (int i = 0; i < 4; ++i) {
          if (order[i]->hasFocus()) current = i;
        }
        app_.setFocus(order[(current + 1) % 4]);
        // Returning nothing swallows Tab, so the focused widget never sees it.
        return std::nullopt;
      }
      return key;
    });
    main->setMouseCapture([this](const tui::MouseEvent& mouse, const tui::FocusSetter&) {
      if (mouse.action == tui::MouseAction::Press) {
        log("mouse at " + std::to_string(mouse.position.x) + "," + std::to_string(mouse.position.y));
      }
      // True swallows the event. While another page, such as the dialog, is in front, clicks are
      // still logged but reach nothing on the main page.
      return pages_->frontPage() != "main";  // nothing under a dialog reacts
    });

    auto pages = std::make_unique<tui::Pages>();
    pages_ = pages.get();
    // root_ owns the pages and the application gets only a raw pointer, so root_ must outlive
    // every run of app_.
    pages_->addPage("main", std::move(main), true, true);
    root_ = std::move(pages);
    app_.setRoot(root_.get());
    app_.enableMouse(true);
  }

  void openDialog() {
    auto modal = std::make_unique<tui::Modal>();
    modal->setText("A dialog on a page of its own.\nEscape or a button closes it.");
    modal->addButtons({"OK", "Cancel"});
    modal->setDoneHandler([this](int index, const std::string& label) {
      log("dialog: " + std::to_string(index) + " " + label);
      // While the terminal screen holds error output this text waits, and it reaches standard
      // error only once the screen is restored.
      tui::printAfterRestore("dialog closed with \"" + label + "\" (printed after the screen is restored)\n");
      pages_->removePage("dialog");
    });
    pages_->addPage("dialog", std::move(modal), true, true);
  }

  tui::Application app_;
  std::unique_ptr<tui::Pages> root_;
  tui::Pages* pages_ = nullptr;
  tui::Form* form_ = nullptr;
  tui::TreeView* tree_ = nullptr;
  tui::TextView* log_ = nullptr;
  tui::InputField* field_ = nullptr;
};

}  // namespace

int main() {
  // Declared before demo, the screen is destroyed after it.
  std::unique_ptr<tui::Screen> screen = tui::makeTerminalScreen();
  Demo demo(*screen);
  const base::Error result = demo.app().run();
  // run returns when the application stops, for instance through the Quit button's stop call. A
  // failure is reported on standard error with exit status 1.
  if (result.failed()) {
    std::fprintf(stderr, "widget demo: %s\n", result.message().c_str());
    return 1;
  }
  return 0;
}
