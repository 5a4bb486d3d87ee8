// The path browser pop-up: the browsing model's tree and field over a row of buttons, in a white
// bordered frame titled `label`, centred by popUp and shown as the page `label`.

#include <memory>
#include <utility>

#include "install/deployment.tool/gui.h"
#include "install/deployment.tool/util_browser.h"
#include "tui/widgets/form.h"

namespace kvn {

namespace {

// The frame owns the model whose widgets it lays out, so the two live and go with the page.
class BrowserFrame final : public tui::Flex {
 public:
  BrowserFrame() : tui::Flex(tui::FlexDirection::Column) {}
  void setView(std::unique_ptr<BrowserView> view) { view_ = std::move(view); }
  BrowserView& view() const { return *view_; }

  // When a dialog over the browser closes, the focus goes back to the part that was in use (the
  // field the user typed in, the tree), not to the tree as when the browser opened.
  void returnFocusTo(tui::Widget* part) { resume_ = part; }
  void focus(const tui::FocusSetter& setFocus) override {
    tui::Widget* part = std::exchange(resume_, nullptr);
    if (part != nullptr && (part == &view_->tree() || part == &view_->field())) {
      setFocus(part);
      return;
    }
    tui::Flex::focus(setFocus);
  }

 private:
  std::unique_ptr<BrowserView> view_;
  tui::Widget* resume_ = nullptr;
};

}  // namespace

void GUI::browserPopup(const std::string& label, bool showFiles,
                       std::function<base::Error(const std::string&)> callback) {
  auto frame = std::make_unique<BrowserFrame>();
  BrowserFrame* framePtr = frame.get();
  BrowserServices services;
  services.readClipboard = [this] { return readClipboard(); };
  // An unreadable folder (access denied, vanished) leaves its node empty, and a path longer than
  // the system takes is refused; the dialog says why and the browser beneath it takes the focus
  // back when the dialog closes.
  services.reportError = [this, framePtr](const std::string& message) {
    framePtr->returnFocusTo(app.focused());
    errorMessage("ERROR: " + message);
  };
  frame->setView(NewBrowserView(showFiles, std::move(services)));
  BrowserView& view = frame->view();

  auto form = std::make_unique<tui::Form>();
  form->addButton("Confirm", [this, label, &view, callback] {
    callback(view.getPath());  // the caller reports a refusal itself; the browser closes anyway
    closePage(label);
  });
  form->addButton("Cancel", [this, label] { closePage(label); });
  form->addButton("Reset", [&view] { view.reset(); });
  form->setKeyCapture(arrowsAsTabs);  // the arrows step through the buttons, wrapping
  form->setPadding(1, 1, 1, 1);  // the buttons stand on the middle one of the form's three rows

  tui::TreeView* tree = frame->addItem(view.takeTree(), 0, 1, true);
  tui::InputField* field = frame->addItem(view.takeField(), 1, 1, false);
  tui::Form* buttons = frame->addItem(std::move(form), 3, 1, true);
  frame->setBorder(true);
  frame->setBackgroundColor(tui::colors::White);
  frame->setTitle(label);
  frame->setTitleColor(tui::colors::Red);
  frame->setTitleAlign(tui::Align::Left);
  frame->setKeyCapture([this, label, tree, field, buttons](const tui::KeyEvent& key) -> std::optional<tui::KeyEvent> {
    if (key.key == tui::Key::Tab) {
      // Tree, field, buttons (the button focused last), and round again.
      tui::Widget* next = tree->hasFocus() ? static_cast<tui::Widget*>(field)
                          : field->hasFocus() ? static_cast<tui::Widget*>(buttons)
                                              : static_cast<tui::Widget*>(tree);
      app.setFocus(next);
      return std::nullopt;
    }
    if (key.key == tui::Key::Escape) {
      closePage(label);
      return std::nullopt;
    }
    return key;
  });

  pages->addPage(label, popUp(std::move(frame), 0, 0), true, true);
}

}  // namespace kvn
