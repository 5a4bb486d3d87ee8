// The main screen: its five areas and their sizes, colours, the summary pane, and how keys and
// mouse events are routed between the two panels and the pop-ups above them.
#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "install/deployment.tool/gui_progress.h"
#include "install/deployment.tool/gui_text.h"

namespace kvn::testing {
namespace {

using tui::Key;
using tui::KeyEvent;

const std::vector<std::string> mainScreenAt80x25 = joinedRows(topRowsAt80x25, {
    "┌CUSTOMIZE───────────────────┐┌DEPLOYMENT DETAILS──────────────────────────────┐",
    "│                            ││                                                │",
    "│   Edition                  ││Platform: x64                                   │",
    "│                            ││Version: 17                                     │",
    "│     Target Path            ││Edition:                                        │",
    "│                            ││Target Path:                                    │",
    "│                            ││                                                │",
    "│                            ││                                                │",
    "│                            ││                                                │",
    "│                            ││                                                │",
    "│                            ││                                                │",
    "└────────────────────────────┘└────────────────────────────────────────────────┘",
    "┌──────────────────────────────────────────────────────────────────────────────┐",
    "│                                                                              │",
    "│   Deploy     Automate     Help     Log     Quit                              │",
    "│                                                                              │",
    "└──────────────────────────────────────────────────────────────────────────────┘",
});

void expectRows(const tui::SimulationScreen& screen, const std::vector<std::string>& rows) {
  ASSERT_EQ(screen.size().height, static_cast<int>(rows.size()));
  for (std::size_t y = 0; y < rows.size(); ++y) EXPECT_EQ(screen.rowText(static_cast<int>(y)), rows[y]) << "row " << y;
}

// A bordered area's corners, where the layout says they are.
void expectBox(const tui::SimulationScreen& screen, int left, int top, int right, int bottom) {
  EXPECT_EQ(screen.cellAt(left, top).text, "┌") << left << "," << top;
  EXPECT_EQ(screen.cellAt(right, top).text, "┐") << right << "," << top;
  EXPECT_EQ(screen.cellAt(left, bottom).text, "└") << left << "," << bottom;
  EXPECT_EQ(screen.cellAt(right, bottom).text, "┘") << right << "," << bottom;
}

using MainScreenTest = GuiTest;

TEST_F(MainScreenTest, At80x25TheAreasHaveTheirFixedSizesAndTheBannerIsCutNotWrapped) {
  expectRows(screen, mainScreenAt80x25);
  expectBox(screen, 0, 0, 39, 7);     // banner
  expectBox(screen, 40, 0, 79, 7);    // key bindings
  expectBox(screen, 0, 8, 29, 19);    // options
  expectBox(screen, 30, 8, 79, 19);   // summary
  expectBox(screen, 0, 20, 79, 24);   // actions
}

TEST_F(MainScreenTest, ResizingGivesTheChangeToBannerSummaryAndMiddleRow) {
  screen.resize(120, 30);
  settle();
  expectBox(screen, 0, 0, 79, 7);
  expectBox(screen, 80, 0, 119, 7);
  expectBox(screen, 0, 8, 29, 24);
  expectBox(screen, 30, 8, 119, 24);
  expectBox(screen, 0, 25, 119, 29);
  // Wide enough now: every banner line is shown whole, exactly as drawn.
  std::string_view art = bannerArt;
  for (int y = 1; y <= 6; ++y) {
    const std::string line(art.substr(0, art.find('\n')));
    art.remove_prefix(line.size() + 1);
    EXPECT_EQ(row(y).substr(std::string("│").size(), line.size()), line) << "banner row " << y;
  }

  // At the smallest size the fixed rows keep their 8 and 5 lines, and the middle row gets the rest.
  screen.resize(60, 20);
  settle();
  expectBox(screen, 0, 0, 19, 7);
  expectBox(screen, 20, 0, 59, 7);
  expectBox(screen, 0, 8, 29, 14);
  expectBox(screen, 30, 8, 59, 14);
  expectBox(screen, 0, 15, 59, 19);
}

TEST_F(MainScreenTest, ColoursFollowTheDesign) {
  const tui::Color grey234 = tui::Color::palette(234);
  EXPECT_EQ(screen.styleAt(5, 1).foreground, grey234);  // the first block of the banner
  EXPECT_EQ(screen.styleAt(5, 1).background, tui::colors::Black);
  EXPECT_EQ(screen.styleAt(0, 0).foreground, tui::colors::White);     // border
  EXPECT_EQ(screen.styleAt(41, 0).foreground, tui::colors::White);    // title KEYBINDINGS
  EXPECT_EQ(screen.styleAt(41, 1).foreground, tui::colors::White);    // key help text
  EXPECT_EQ(screen.styleAt(31, 10).foreground, tui::colors::White);   // summary text
  EXPECT_EQ(screen.styleAt(4, 10).foreground, tui::colors::Yellow);   // label "Edition"
  // Buttons are white on blue; the one with the focus is blue on white, marked as the highlight.
  EXPECT_EQ(screen.styleAt(6, 22), (tui::Style{tui::colors::White, tui::colors::Blue}));
  gui->app.setFocus(actions().element(0));
  gui->app.draw();
  EXPECT_EQ(screen.styleAt(6, 22), (tui::Style{tui::colors::Blue, tui::colors::White, tui::AttrHighlight}));
}

TEST_F(MainScreenTest, AtStartTheFocusIsOnTheEditionDropDownAndNoDialogShows) {
  EXPECT_EQ(focused(), options().element(0));
  EXPECT_EQ(front(), "main");
  EXPECT_FALSE(shows("OOPS!"));
  // The edition handler's first report lies beneath the main screen, never seen.
  EXPECT_EQ(gui->pages->pageNames(), (std::vector<std::string>{"errorMessage", "main"}));
}

TEST_F(MainScreenTest, TabSwitchesPanelsAndArrowsStepThroughAPanelWrappingAround) {
  tui::Widget* editionField = options().element(0);
  tui::Widget* targetPath = options().element(1);
  struct Step {
    KeyEvent key;
    tui::Widget* expected;
    const char* what;
  };
  const std::vector<Step> steps = {
      {KeyEvent::of(Key::Tab), actions().element(0), "Tab: to the actions panel, first button"},
      {KeyEvent::of(Key::Right), actions().element(1), "Right: next button"},
      {KeyEvent::of(Key::Tab), editionField, "Tab: back to the element that had the focus"},
      {KeyEvent::of(Key::Down), targetPath, "Down: next element"},
      {KeyEvent::of(Key::Down), editionField, "Down on the last element: the first"},
      {KeyEvent::of(Key::Up), targetPath, "Up on the first element: the last"},
      {KeyEvent::of(Key::Left), editionField, "Left: previous element"},
      {KeyEvent::of(Key::Tab), actions().element(1), "Tab: the actions panel remembers Automate"},
      {KeyEvent::of(Key::Backtab), actions().element(0), "Shift+Tab: previous button"},
      {KeyEvent::of(Key::Up), actions().element(4), "Up on Deploy: Quit"},
      {KeyEvent::of(Key::Down), actions().element(0), "Down on Quit: Deploy"},
      {KeyEvent::of(Key::Right), actions().element(1), "Right again"},
      {KeyEvent::of(Key::Escape), actions().element(0), "Escape on a button: Deploy, nothing runs"},
  };
  for (const Step& step : steps) {
    press(step.key);
    EXPECT_EQ(focused(), step.expected) << step.what;
  }
  EXPECT_EQ(front(), "main");
  EXPECT_FALSE(gui->app.stopped());
}

TEST_F(MainScreenTest, AClickedTextViewTakesTheFocusAndTabReturnsToTheOptionsPanel) {
  const std::vector<tui::Point> views = {{10, 3}, {50, 3}, {50, 12}};  // banner, key bindings, summary
  for (const tui::Point& at : views) {
    gui->app.setFocus(actions().element(2));
    click(at.x, at.y);
    EXPECT_FALSE(options().hasFocus()) << at.x << "," << at.y;
    EXPECT_FALSE(actions().hasFocus()) << at.x << "," << at.y;
    EXPECT_NE(focused(), nullptr);
    press(Key::Tab);
    EXPECT_EQ(focused(), options().element(0)) << at.x << "," << at.y;
  }
}

TEST_F(MainScreenTest, F1AndF5OpenTheirPopUpsFromEitherPanelAndNothingUnderAPopUp) {
  for (bool fromActions : {false, true}) {
    if (fromActions) gui->app.setFocus(actions().element(3));
    press(Key::F1);
    EXPECT_EQ(front(), "Help") << fromActions;
    // Under the pop-up neither key reaches the main screen.
    const std::vector<std::string> pagesWithHelp = gui->pages->pageNames();
    press(Key::F5);
    press(Key::F1);
    EXPECT_EQ(gui->pages->pageNames(), pagesWithHelp);
    press(Key::Escape);
    EXPECT_EQ(front(), "main");
    EXPECT_EQ(focused(), options().element(0)) << "closing returns to the options panel";

    if (fromActions) gui->app.setFocus(actions().element(3));
    press(Key::F5);  // no deployment yet: the log cannot be read
    EXPECT_EQ(front(), "errorMessage") << fromActions;
    EXPECT_TRUE(shows("Unable to load log file."));
    press(Key::F1);
    EXPECT_EQ(front(), "errorMessage");
    press(Key::Enter);
    EXPECT_EQ(front(), "main");
  }
}

TEST_F(MainScreenTest, MouseActsOnTheMainScreenOnlyWhileNoPopUpLiesOverIt) {
  const int quitX = 45;
  const int quitY = 22;
  ASSERT_EQ(columnOf(quitY, "Quit"), quitX);
  press(Key::F1);
  ASSERT_EQ(front(), "Help");
  click(quitX, quitY);  // beside the pop-up, still visible
  EXPECT_FALSE(gui->app.stopped());
  // The wheel over the summary pane's visible edge: a pane with more lines than it shows would scroll.
  tui::TextView& pane = *gui->summary->deployerPane;
  std::string manyLines;
  for (int i = 0; i < 30; ++i) manyLines += "line " + std::to_string(i) + "\n";
  pane.setText(manyLines);
  const tui::MouseEvent wheel{{75, 12}, tui::MouseButton::WheelDown};
  screen.injectMouse(wheel);
  settle();
  EXPECT_EQ(pane.scrollRow(), 0);
  EXPECT_EQ(front(), "Help");

  press(Key::Escape);
  screen.injectMouse(wheel);
  settle();
  EXPECT_EQ(pane.scrollRow(), 1) << "without the pop-up the wheel reaches the pane";
  click(quitX, quitY);
  EXPECT_TRUE(gui->app.stopped());
}

TEST_F(MainScreenTest, CtrlCStopsAtOnceAlsoUnderADialog) {
  gui->errorMessage("something");
  settle();
  ASSERT_EQ(front(), "errorMessage");
  press(KeyEvent::ctrl('c'));
  EXPECT_TRUE(gui->app.stopped());
}

// Every cell as the terminal shows it: its text and its style, so a change of colour counts too.
std::vector<std::string> wholeScreen(const tui::SimulationScreen& screen) {
  std::vector<std::string> rows;
  for (int y = 0; y < screen.size().height; ++y) {
    std::string row = screen.rowText(y) + " |";
    for (int x = 0; x < screen.size().width; ++x) {
      const tui::Style style = screen.styleAt(x, y);
      row += " " + std::to_string(static_cast<int>(style.foreground.kind())) + "." +
             std::to_string(style.foreground.index()) + "/" + std::to_string(static_cast<int>(style.background.kind())) +
             "." + std::to_string(style.background.index()) + "." + std::to_string(style.attributes);
    }
    rows.push_back(row);
  }
  return rows;
}

// A paste is text: on every screen where nothing takes text, a paste of a copied line (a path with
// its line break, words, a tab) changes nothing at all: no Enter presses a button or deploys, no
// Tab moves the focus, no letter searches the edition list.
TEST_F(MainScreenTest, APasteDoesNothingWhereNoFieldTakesText) {
  struct Case {
    const char* name;
    std::function<void()> arrive;
  };
  const std::vector<Case> cases{
      {"edition drop-down", [] {}},
      {"actions panel", [this] { press(Key::Tab); }},
      {"confirmation dialog",
       [this] {
         makeRecordComplete();
         press(Key::Tab);
         press(Key::Enter);
         ASSERT_EQ(front(), "deployAlert");
       }},
      {"Help", [this] { press(Key::F1); }},
      {"browser tree",
       [this] {
         press(Key::Down);
         press(Key::Enter);
         ASSERT_EQ(front(), "Target Path");
       }},
      {"browser buttons",
       [this] {
         press(Key::Down);
         press(Key::Enter);
         press(Key::Tab);
         press(Key::Tab);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    c.arrive();
    const std::vector<std::string> before = wholeScreen(screen);
    const tui::Widget* holder = focused();
    for (const char* text : {"Cl", "/srv/app\n", "\r\n", " \tDeploy\r"}) {
      screen.injectPaste(text);
      settle();
    }
    EXPECT_EQ(wholeScreen(screen), before);
    EXPECT_EQ(focused(), holder);
    EXPECT_FALSE(gui->app.stopped());
    EXPECT_TRUE(fs::is_empty(target)) << "a paste deployed";
    EXPECT_FALSE(fs::exists(tool / "kvn_deployment.log"));
  }
}

// Without colour (NO_COLOR) every cell has the terminal's own colours, and the focus and the
// selection still show: their cells, and only theirs, in reverse video.
TEST_F(MainScreenTest, WithoutColourOnlyTheFocusAndTheSelectionAreReversed) {
  // The reversed runs of the screen, as "row:first-last".
  const auto reversedRuns = [this] {
    std::vector<std::string> runs;
    for (int y = 0; y < screen.size().height; ++y) {
      for (int x = 0; x < screen.size().width; ++x) {
        const tui::Style style = screen.styleAt(x, y);
        EXPECT_EQ(style.foreground, tui::Color{}) << x << "," << y;
        EXPECT_EQ(style.background, tui::Color{}) << x << "," << y;
        if (!(style.attributes & tui::AttrReverse)) continue;
        const int first = x;
        while (x + 1 < screen.size().width && (screen.styleAt(x + 1, y).attributes & tui::AttrReverse)) ++x;
        runs.push_back(std::to_string(y) + ":" + std::to_string(first) + "-" + std::to_string(x));
      }
    }
    return runs;
  };
  screen.setMonochrome(true);
  start();
  const tui::Rect field = editionDropDown().rect();
  const int fieldX = field.x + editionDropDown().labelWidth();
  const int fieldEnd = fieldX + editionDropDown().fieldWidth() - 1;
  const std::string fieldRun = "10:" + std::to_string(fieldX) + "-" + std::to_string(fieldEnd);
  EXPECT_EQ(reversedRuns(), std::vector<std::string>{fieldRun}) << "the focused drop-down";
  press(Key::Enter);
  press(Key::Down);  // the list open, "Unicode" selected: the field shows it, not reversed
  EXPECT_EQ(reversedRuns(), std::vector<std::string>{"12:" + std::to_string(fieldX) + "-" + std::to_string(fieldEnd)});
  press(Key::Escape);
  press(Key::Tab);
  EXPECT_EQ(reversedRuns(), std::vector<std::string>{"22:2-11"}) << "Deploy, focused";
  makeRecordComplete();
  press(Key::Enter);
  ASSERT_EQ(front(), "deployAlert");
  const tui::Rect box = gui->pages->page("deployAlert")->rect();
  const int buttonRow = box.y + box.height - 3;
  const int deployX = columnOf(buttonRow, "Deploy") - 2;
  ASSERT_GT(deployX, 0);
  EXPECT_EQ(reversedRuns(), std::vector<std::string>{std::to_string(buttonRow) + ":" + std::to_string(deployX) + "-" +
                                                    std::to_string(deployX + 9)})
      << "the dialog's Deploy, focused";
}

// Below the smallest size at which every part fits, a centred notice asks for a larger window and
// nothing acts blind; at that size the main screen is whole again, and Ctrl+C works throughout.
TEST_F(MainScreenTest, ASmallWindowShowsANoticeUntilItIsLargeEnough) {
  const std::vector<std::string> notice40x12 = {
      "", "", "", "", "", " Please enlarge the window to at least", "   56x20 (it is 40x12). Ctrl+C: Exit", "", "", "", "", "",
  };
  const std::vector<std::string> mainAt56x20 = {
      "┌──────────────┐┌KEYBINDINGS───────────────────────────┐",
      "│    ██╗  ██╗ █││Enter: Make Selection                 │",
      "│    ██║ ██╔╝██││Escape: Go Back                       │",
      "│    █████╔╝ ██││TAB: Navigate Frames                  │",
      "│    ██╔═██╗ ██││↑↓←→: Navigate Fields                 │",
      "│    ██║  ██╗╚█││Ctrl + C: Exit                        │",
      "│    ╚═╝  ╚═╝ ╚││                                      │",
      "└──────────────┘└──────────────────────────────────────┘",
      "┌CUSTOMIZE───────────────────┐┌DEPLOYMENT DETAILS──────┐",
      "│                            ││                        │",
      "│   Edition                  ││Platform: x64           │",
      "│                            ││Version: 17             │",
      "│     Target Path            ││Edition:                │",
      "│                            ││Target Path:            │",
      "└────────────────────────────┘└────────────────────────┘",
      "┌──────────────────────────────────────────────────────┐",
      "│                                                      │",
      "│   Deploy     Automate     Help     Log     Quit      │",
      "│                                                      │",
      "└──────────────────────────────────────────────────────┘",
  };
  const auto rows = [this] {
    std::vector<std::string> shown;
    for (int y = 0; y < screen.size().height; ++y) {
      std::string text = row(y);
      shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return shown;
  };
  screen.resize(40, 12);
  start();
  EXPECT_EQ(rows(), notice40x12);
  EXPECT_EQ(screen.cursor(), std::nullopt);
  press(Key::Enter);  // would open the edition list
  screen.injectPaste("Cl");
  click(4, 10);
  EXPECT_FALSE(editionDropDown().isOpen());
  EXPECT_EQ(rows(), notice40x12);

  screen.resize(56, 20);
  settle();
  EXPECT_EQ(rows(), mainAt56x20);
  press(Key::Enter);
  EXPECT_TRUE(editionDropDown().isOpen()) << "keys act again";
  press(Key::Escape);

  screen.resize(55, 20);
  settle();
  EXPECT_EQ(screen.text().find("KEYBINDINGS"), std::string::npos);
  EXPECT_NE(row(10).find("55x20). Ctrl+C: Exit"), std::string::npos) << row(10);
  press(KeyEvent::ctrl('c'));
  EXPECT_TRUE(gui->app.stopped());
}

// At the smallest size, the pop-ups whose size does not follow the screen's fit on it whole: the
// confirmation dialog of a long target path (its text cut, its buttons shown) and the progress.
TEST_F(MainScreenTest, AtTheSmallestSizeTheDialogsAndTheProgressFit) {
  screen.resize(smallestScreen.width, smallestScreen.height);
  start();
  fs::path deep = target;
  for (int i = 0; i < 12; ++i) deep /= "a_rather_long_folder_name";
  fs::create_directories(deep);
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  ASSERT_TRUE(gui->deployer.setTargetPath(deep.string()).ok());
  press(Key::Tab);
  press(Key::Enter);
  ASSERT_EQ(front(), "deployAlert");
  const tui::Rect box = gui->pages->page("deployAlert")->rect();
  EXPECT_GE(box.y, 0);
  EXPECT_LE(box.y + box.height, smallestScreen.height);
  EXPECT_EQ(screen.cellAt(box.x, box.y).text, "┌");
  EXPECT_EQ(screen.cellAt(box.x + box.width - 1, box.y + box.height - 1).text, "┘");
  EXPECT_NE(row(box.y + box.height - 3).find("Deploy     Cancel"), std::string::npos);
  EXPECT_NE(row(box.y + box.height - 5).find("…"), std::string::npos);

  DeployProgressReporter progress(*gui);
  progress(transaction::CopyProgress{10, 30, 1, 3, "/payload/a_file_with_a_long_name.dll", ""});
  int top = -1;
  for (int y = 0; y < smallestScreen.height && top < 0; ++y) {
    if (row(y).find("Deploying") != std::string::npos) top = y;
  }
  ASSERT_GE(top, 0);
  EXPECT_EQ(screen.cellAt(0, top).text, "┌");
  EXPECT_EQ(screen.cellAt(smallestScreen.width - 1, top).text, "┐");
  EXPECT_EQ(screen.cellAt(0, top + 6).text, "└");
  EXPECT_EQ(screen.cellAt(smallestScreen.width - 1, top + 6).text, "┘");
}

// The banner and the key bindings show all they hold: the wheel and the keys leave them in place.
TEST_F(MainScreenTest, TheBannerAndTheKeyBindingsStayPutUnderTheWheel) {
  const std::vector<std::string> before = wholeScreen(screen);
  for (const tui::Point at : {tui::Point{10, 3}, tui::Point{50, 3}}) {
    for (const tui::MouseButton button : {tui::MouseButton::WheelDown, tui::MouseButton::WheelUp, tui::MouseButton::WheelDown}) {
      screen.injectMouse(tui::MouseEvent{at, button});
      settle();
    }
    click(at.x, at.y);  // focused by the click, then scrolled by keys
    for (const Key key : {Key::Down, Key::End, Key::PageDown}) press(key);
    press(Key::Tab);
  }
  EXPECT_EQ(wholeScreen(screen), before);
}

TEST_F(MainScreenTest, SummaryPaneShowsTheRecordLiterally) {
  EXPECT_EQ(gui->summary->deployerPane->text(), "\nPlatform: x64\nVersion: 17\nEdition: \nTarget Path: \n");
  const fs::path bracketed = root / "[red]app";
  fs::create_directories(bracketed);
  ASSERT_TRUE(gui->deployer.setTargetPath(bracketed.string()).ok());
  gui->summary->updateGUI();
  gui->app.draw();
  EXPECT_NE(summaryShown().find("Target Path: " + bracketed.string()), std::string::npos) << summaryShown();
}

TEST_F(MainScreenTest, ConfirmationTextHasHeadingRuleAndRecord) {
  gui->deployer.edition = "unicode";
  gui->deployer.targetPath = R"(C:\App)";
  EXPECT_EQ(gui->summary->String(), "DEPLOYMENT DETAILS\n" + std::string(37, '-') +
                                        "\nPlatform: x64\nVersion: 17\nEdition: unicode\nTarget Path: C:\\App\n");
}

TEST_F(MainScreenTest, NewGUIRefusesAMissingPayload) {
  fs::remove(tool / "files" / "x64" / "unicode" / "kvn_my.dll");
  tui::SimulationScreen other;
  const NewGUIResult made = NewGUI(other, {});
  EXPECT_EQ(made.gui, nullptr);
  EXPECT_EQ(made.error.message(), "driver path does not exist");
}

TEST_F(MainScreenTest, NewGUIMakesAFreshRecordOfItsOwn) {
  EXPECT_EQ(gui->deployer.platform, "x64");
  EXPECT_EQ(gui->deployer.version, "17");
  EXPECT_EQ(gui->deployer.edition, "");
  EXPECT_EQ(gui->deployer.targetPath, "");
}

}  // namespace
}  // namespace kvn::testing
