#include "install/deployment.tool/gui.h"

#include "install/deployment.tool/gui_actions.h"
#include "install/deployment.tool/gui_options.h"
#include "install/deployment.tool/gui_progress.h"
#include "install/deployment.tool/gui_summary.h"
#include "install/deployment.tool/gui_text.h"
#include "platform/clipboard.h"
#include "tui/screens/held_output.h"
#include "tui/widgets/modal.h"
#include "install/deployment.tool/util_debugger.h"
#include "install/deployment.tool/util_logger.h"
#include "install/deployment.tool/util_outcome.h"

namespace kvn {

GUI::GUI(std::unique_ptr<tui::Screen> ownedScreen, tui::Screen& screen, Deployer record, GuiServices services)
    : ownedScreen_(std::move(ownedScreen)),
      deployer(std::move(record)),
      app(screen),
      pages(std::make_unique<tui::Pages>()),
      summary(NewSummaryView(deployer)),
      screen_(screen),
      services_(std::move(services)) {}

GUI::~GUI() = default;

// The interface's own record: this build's platform and version, nothing from the command line.
base::Error prepareInterfaceRecord(Deployer& record) {
  if (base::Error failed = record.setPlatform("x64"); failed.failed()) return failed;
  record.setVersion("17");
  return checkPayload();
}

// The smallest screen on which every part fits: the progress pop-up's width (the actions panel
// needs 53 columns), and the main screen's fixed rows (8 and 5) around the options panel (7).
const tui::Size smallestScreen{56, 20};

NewGUIResult NewGUI(tui::Screen& screen, GuiServices services) {
  Deployer record = NewDeployer();
  if (base::Error failed = prepareInterfaceRecord(record); failed.failed()) return {nullptr, failed};
  return {std::make_unique<GUI>(nullptr, screen, std::move(record), std::move(services)), {}};
}

std::optional<tui::KeyEvent> arrowsAsTabs(const tui::KeyEvent& key) {
  switch (key.key) {
    case tui::Key::Up:
    case tui::Key::Left:
      return tui::KeyEvent::of(tui::Key::Backtab);
    case tui::Key::Down:
    case tui::Key::Right:
      return tui::KeyEvent::of(tui::Key::Tab);
    default:
      return key;
  }
}

std::unique_ptr<tui::Flex> GUI::buildMainScreen() {
  // Built in this order on purpose: the options panel's first error dialog lands beneath "main".
  auto banner = titleText();
  auto keybinds = keybindsText();
  auto options = NewOptionsView(*this);
  auto actions = NewActionsView(*this);
  optionsPanel_ = options.get();
  actionsPanel_ = actions.get();

  auto top = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
  top->addItem(std::move(banner), 0, 1, false);
  top->addItem(std::move(keybinds), 40, 1, false);
  auto middle = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
  middle->addItem(std::move(options), 30, 1, true);
  middle->addItem(summary->takePane(), 0, 1, false);
  auto bottom = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
  bottom->addItem(std::move(actions), 0, 1, false);

  auto screen = std::make_unique<tui::Flex>(tui::FlexDirection::Column);
  screen->addItem(std::move(top), 8, 1, false);
  screen->addItem(std::move(middle), 0, 1, true);
  screen->addItem(std::move(bottom), 5, 1, false);

  // Tab moves between the two panels; the arrows step through a panel's elements as Backtab/Tab.
  screen->setKeyCapture([this](const tui::KeyEvent& key) -> std::optional<tui::KeyEvent> {
    switch (key.key) {
      case tui::Key::Tab:
        app.setFocus(optionsPanel_->hasFocus() ? actionsPanel_ : optionsPanel_);
        return std::nullopt;
      case tui::Key::F1:
        helpPopup();
        return key;
      case tui::Key::F5:
        logPopup();
        return key;
      default:
        return arrowsAsTabs(key);
    }
  });
  // While any pop-up lies over the main screen, no mouse event acts on it, even where it shows.
  screen->setMouseCapture(
      [this](const tui::MouseEvent&, const tui::FocusSetter&) { return pages->frontPage() != "main"; });
  return screen;
}

void GUI::show() {
  pages->addPage("main", buildMainScreen(), true, true);
  app.setMinimumSize(smallestScreen);
  app.setRoot(pages.get());
  app.enableMouse(true);
}

base::Error GUI::run() {
  show();
  // A warning written while the screen is up would be overdrawn at once: the screen holds it until
  // the terminal has been restored.
  setWarningSink([](const std::string& line) { tui::printAfterRestore(line + "\n"); });
  base::Error result = app.run();
  setWarningSink({});
  // The terminal is restored now: the outcome stays in view below what the screen showed before.
  if (!outcomeLine_.empty()) tui::printAfterRestore(outcomeLine_ + "\n");
  return result;
}

std::unique_ptr<tui::Flex> GUI::popUp(std::unique_ptr<tui::Widget> p, int width, int height) {
  auto inner = std::make_unique<tui::Flex>(tui::FlexDirection::Column);
  inner->addSpacer(0, 1);
  inner->addItem(std::move(p), height, 6, true);
  inner->addSpacer(0, 1);
  auto frame = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
  frame->addSpacer(0, 1);
  frame->addItem(std::move(inner), width, 6, true);
  frame->addSpacer(0, 1);
  return frame;
}

void GUI::closePage(const std::string& name) {
  pages->hidePage(name);
  pages->removePage(name);
}

void GUI::errorMessage(const std::string& message) {
  auto dialog = std::make_unique<tui::Modal>();
  dialog->setText("OOPS!\n" + message);
  dialog->addButtons({"OK"});
  dialog->setDoneHandler([this](int, const std::string&) { closePage("errorMessage"); });
  pages->addPage("errorMessage", std::move(dialog), false, true);
}

std::unique_ptr<tui::TextView> boxedTextView(const std::string& title, tui::Color background) {
  auto view = std::make_unique<tui::TextView>();
  view->setTextColor(tui::colors::White);
  view->setBorder(true);
  view->setBorderColor(tui::colors::White);
  view->setPadding(1, 1, 1, 1);
  view->setTitle(title);
  view->setTitleAlign(tui::Align::Center);
  view->setBackgroundColor(background);
  return view;
}

void GUI::addFramedPage(const std::string& name, std::unique_ptr<tui::TextView> view, int width, int height) {
  auto contents = std::make_unique<tui::Flex>(tui::FlexDirection::Row);
  contents->addItem(std::move(view), 0, 1, true);
  pages->addPage(name, popUp(std::move(contents), width, height), true, true);
}

void GUI::textPopup(const std::string& label, const std::string& text, tui::Wrap wrap) {
  auto view = boxedTextView(label, tui::colors::DarkBlue);
  view->setText(text);
  view->setDynamicColors(true);
  view->setWrap(wrap);
  view->setDoneHandler([this, label](tui::Key) { closePage(label); });
  addFramedPage(label, std::move(view), 0, 0);
}

void confirmDeploy(GUI& g) {
  auto dialog = std::make_unique<tui::Modal>();
  dialog->setText(g.summary->String());
  dialog->addButtons({"Deploy", "Cancel"});
  dialog->setDoneHandler([&g](int, const std::string& buttonLabel) {
    if (buttonLabel != "Deploy") {
      g.closePage("deployAlert");
      return;
    }
    // The answer is given: the dialog's buttons are not shown as if they could still be pressed.
    g.pages->hidePage("deployAlert");
    DeployProgressReporter progress(g);
    const Deployment done = g.deployer.deploy(std::ref(progress), [&progress] { return progress.stopWaiting(); });
    // Keys typed during the copy were meant for nothing here; they must not act on what follows.
    g.app.discardInput();
    if (progress.interrupted()) {  // Ctrl+C during the copy, where it could not end the process
      g.app.stop();
      return;
    }
    if (done.error.failed()) {
      g.closePage(progressPageName);
      g.closePage("deployAlert");
      if (done.error.message() == transaction::waitStoppedText) {
        // The user's own choice: the main screen is back as it was, nothing deployed or logged.
        g.setOutcomeLine(transaction::waitStoppedText);
        return;
      }
      // A failed copy is shown and the interface stays up, so the user can mend the cause and retry.
      g.setOutcomeLine(failureLine(done.error.message()));
      g.errorMessage(failureDialogText(done.error.message()));
      return;
    }
    g.setOutcomeLine(successLine(g.deployer.edition, g.deployer.targetPath, done.files,
                                 done.logged ? deploymentLogPath() : std::string()));
    g.app.stop();
  });
  g.pages->addPage("deployAlert", std::move(dialog), false, true);
}

ClipboardWrite GUI::writeClipboard(std::string_view text) const {
  const bool sentToTerminal = screen_.writeClipboard(text);
  const base::Error written = services_.writeClipboard ? services_.writeClipboard(text) : platform::writeClipboard(text);
  if (written.ok()) return ClipboardWrite::Copied;
  debug().err(written.message());
  return sentToTerminal ? ClipboardWrite::SentToTerminal : ClipboardWrite::NotCopied;
}

std::string GUI::readClipboard() const {
  return services_.readClipboard ? services_.readClipboard() : platform::readClipboard();
}

}  // namespace kvn
