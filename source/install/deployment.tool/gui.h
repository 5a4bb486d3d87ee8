#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tui/core/application.h"
#include "tui/core/screen.h"
#include "tui/widgets/flex.h"
#include "tui/widgets/pages.h"
#include "tui/widgets/text_view.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

class SummaryView;

// What the interface takes from its surroundings. Empty functions fall back to the system's own,
// so tests hand in a clipboard of their own and a program name.
// How far a text written to the clipboard got, as far as can be known.
enum class ClipboardWrite {
  Copied,          // a clipboard that answers took it: the system's, tmux's buffer, a desktop tool
  SentToTerminal,  // only the terminal's own clipboard sequence went out, and no terminal confirms it
  NotCopied,       // no clipboard was reached
};

struct GuiServices {
  // The program as it was invoked (the first command-line argument); Automate names it.
  std::string programArgument;
  std::function<base::Error(std::string_view text)> writeClipboard;
  // The clipboard's text; the empty text when it holds none or cannot be read.
  std::function<std::string()> readClipboard;
};

// The root object of the full-screen interface: its own deployment record, the terminal
// application, the page stack over the whole screen ("main" and every pop-up above it) and the
// summary pane. Lives until the interface ends; everything of the interface runs on the
// application's one event loop.
class GUI {
 public:
  // Use NewGUI. `ownedScreen` may be null when the caller keeps the screen alive (tests).
  GUI(std::unique_ptr<tui::Screen> ownedScreen, tui::Screen& screen, Deployer record, GuiServices services);
  ~GUI();
  GUI(const GUI&) = delete;
  GUI& operator=(const GUI&) = delete;

 private:
  std::unique_ptr<tui::Screen> ownedScreen_;  // declared first: the application draws on it

 public:
  Deployer deployer;
  tui::Application app;
  std::unique_ptr<tui::Pages> pages;
  std::unique_ptr<SummaryView> summary;

  // Shows the interface and returns when the application has been stopped (Quit, a confirmed
  // deployment, Ctrl+C). Fails with the terminal's error when the event loop cannot start or the
  // terminal fails; the terminal is restored either way. Warnings meant for standard error while
  // the screen is up are printed after it has been restored.
  base::Error run();

  // The part of run() before the event loop: builds the main screen, makes the page stack the
  // application's root and switches mouse reporting on. Tests call it, then step the loop.
  void show();

  // --- pop-ups (each is a page with a fixed name; see gui.cpp and the gui_*.cpp files) -----------
  // Centres `p` in a new frame: six eighths of the screen in each direction for 0, else `width`
  // columns / `height` rows. The caller adds the frame to `pages`.
  std::unique_ptr<tui::Flex> popUp(std::unique_ptr<tui::Widget> p, int width, int height);
  // The error dialog: "OOPS!" and `message` below it, one "OK" button; page "errorMessage".
  void errorMessage(const std::string& message);
  // A scrollable text view with colour tags in a darkblue bordered box titled `label`, framed by
  // popUp and added as the page `label`; Escape, Enter, Tab or Shift+Tab close it.
  void textPopup(const std::string& label, const std::string& text, tui::Wrap wrap);
  // Adds `view` framed by popUp (`width` by `height`, see there) as the page `name`, with the focus.
  void addFramedPage(const std::string& name, std::unique_ptr<tui::TextView> view, int width, int height);
  // Hides, then removes the page `name`; the focus goes to the topmost remaining page.
  void closePage(const std::string& name);

  void helpPopup();
  void automatePopup();
  void logPopup();
  // The path browser (gui_browser.cpp), as the page `label`. `callback` receives the chosen path on
  // "Confirm"; its result is not looked at.
  void browserPopup(const std::string& label, bool showFiles,
                    std::function<base::Error(const std::string&)> callback);

  // --- services -----------------------------------------------------------------------------------
  // The terminal's own clipboard (through the screen) and the system's (through its tools).
  ClipboardWrite writeClipboard(std::string_view text) const;
  std::string readClipboard() const;
  const std::string& programArgument() const { return services_.programArgument; }

  // The one line printed once the terminal has been restored: what the last confirmed deployment
  // did (see util_outcome.h). Empty when none was confirmed.
  const std::string& outcomeLine() const { return outcomeLine_; }
  void setOutcomeLine(std::string line) { outcomeLine_ = std::move(line); }

  // The main screen's two panels, set by show().
  tui::Widget* optionsPanel() const { return optionsPanel_; }
  tui::Widget* actionsPanel() const { return actionsPanel_; }

 private:
  std::unique_ptr<tui::Flex> buildMainScreen();

  tui::Screen& screen_;
  GuiServices services_;
  tui::Widget* optionsPanel_ = nullptr;
  tui::Widget* actionsPanel_ = nullptr;
  std::string outcomeLine_;
};

struct NewGUIResult {
  std::unique_ptr<GUI> gui;  // null when `error` failed
  base::Error error;
};

// Makes the interface's own record (platform "x64", version "17", nothing else) and repeats the
// payload check; fails with its error. On success the GUI is complete but nothing is shown yet.
// Without a screen it takes the platform's terminal (opened only by run()).
NewGUIResult NewGUI(GuiServices services = {});
NewGUIResult NewGUI(tui::Screen& screen, GuiServices services);

// Refuses, before the prompt, the platform's terminal where it is already known that it cannot show
// the interface (TERM=dumb and the like); the same refusal the terminal would give when opened.
base::Error refuseInterfaceTerminal();

// Below this size the interface asks for a larger window instead of drawing itself cut.
extern const tui::Size smallestScreen;

// Steps 1 to 4 of NewGUI: platform "x64", version "17", then the payload check.
base::Error prepareInterfaceRecord(Deployer& record);

// Up and Left become a new Backtab, Down and Right a new Tab (made from the key code alone); every
// other key passes unchanged. The main screen and the path browser's buttons step with it.
std::optional<tui::KeyEvent> arrowsAsTabs(const tui::KeyEvent& key);

// The confirmation dialog (page "deployAlert") with the summary text and "Deploy" / "Cancel".
// "Deploy" hides the dialog (its buttons are answered) and runs the deployment, its progress in a
// pop-up; keys typed meanwhile are dropped. Success stops the application. A failure closes both and
// shows what failed, whether the target is as it was and what to do (see failureDialogText); the
// interface stays up with the record unchanged. A wait for another deployment that the user stopped
// closes both and shows nothing more. Each sets the outcome line.
void confirmDeploy(GUI& g);

// A text view in the pop-ups' box: white text, a white border with `title` centred in it, a cell of
// padding on every side, on `background`.
std::unique_ptr<tui::TextView> boxedTextView(const std::string& title, tui::Color background);

}  // namespace kvn
