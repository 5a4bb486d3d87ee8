// The pop-ups and dialogs over the main screen: the error dialog, the text pop-ups (Help,
// Automate, Deployment Log), and the confirmation dialog with its deploy and cancel roads.
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "install/deployment.tool/gui_help.h"

namespace kvn::testing {
namespace {

using tui::Key;
using tui::KeyEvent;

using DialogTest = GuiTest;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(DialogTest, ErrorDialogIsCentredWithItsColoursAndClosesByEscapeEnterOrClick) {
  struct Road {
    const char* name;
    std::function<void()> close;
  };
  const std::vector<Road> roads = {
      {"Escape", [&] { press(Key::Escape); }},
      {"Enter", [&] { press(Key::Enter); }},
      {"click on OK", [&] { click(columnOf(13, "OK"), 13); }},
  };
  for (const Road& road : roads) {
    gui->app.setFocus(actions().element(1));
    gui->errorMessage("Edition was not set");
    gui->app.draw();
    EXPECT_EQ(gui->pages->page("errorMessage")->rect(), (tui::Rect{25, 8, 30, 8})) << road.name;
    EXPECT_EQ(wordsOn("errorMessage"), "OOPS! Edition was not set OK");
    EXPECT_EQ(screen.cellAt(25, 8).text, "┌");
    EXPECT_EQ(screen.styleAt(25, 8), (tui::Style{tui::colors::White, tui::colors::Blue}));
    EXPECT_EQ(screen.styleAt(columnOf(10, "OOPS!"), 10), (tui::Style{tui::colors::White, tui::colors::Blue}));
    EXPECT_EQ(screen.styleAt(columnOf(13, "OK"), 13), (tui::Style{tui::colors::Black, tui::colors::White, tui::AttrHighlight}))
        << "the focused button is white with a black label, marked as the highlight";
    EXPECT_EQ(focused(), gui->pages->page("errorMessage"));

    road.close();
    EXPECT_FALSE(gui->pages->hasPage("errorMessage")) << road.name;
    EXPECT_EQ(front(), "main");
    EXPECT_EQ(focused(), options().element(0)) << road.name << ": the focus goes to the options panel";
    EXPECT_FALSE(shows("OOPS!"));
  }
}

TEST_F(DialogTest, ErrorDialogShowsEachLineOfTheMessageAndAnEmptyOne) {
  gui->errorMessage("first line\nsecond line");
  settle();
  gui->app.draw();
  EXPECT_EQ(wordsOn("errorMessage"), "OOPS! first line second line OK");
  const tui::Rect box = gui->pages->page("errorMessage")->rect();
  EXPECT_EQ(box.height, 3 + 6);
  EXPECT_EQ(columnOf(box.y + 4, "second line"), box.x + (box.width - 11) / 2);
  press(Key::Enter);

  gui->errorMessage("");
  gui->app.draw();
  EXPECT_EQ(gui->pages->page("errorMessage")->rect().height, 2 + 6);
  EXPECT_EQ(wordsOn("errorMessage"), "OOPS! OK");
}

TEST_F(DialogTest, TextPopUpFillsSixEighthsAndClosesOnEscapeEnterTabAndShiftTab) {
  for (Key closing : {Key::Escape, Key::Enter, Key::Tab, Key::Backtab}) {
    gui->app.setFocus(actions().element(2));
    press(Key::Enter);  // "Help"
    ASSERT_EQ(front(), "Help");
    EXPECT_EQ(screen.cellAt(10, 3).text, "┌");
    EXPECT_EQ(screen.cellAt(69, 3).text, "┐");
    EXPECT_EQ(screen.cellAt(10, 20).text, "└");
    EXPECT_EQ(screen.cellAt(69, 20).text, "┘");
    EXPECT_EQ(columnOf(3, "Help"), 10 + (60 - 4) / 2) << "title centred";
    EXPECT_EQ(screen.styleAt(10, 3), (tui::Style{tui::colors::White, tui::colors::DarkBlue}));
    EXPECT_EQ(screen.styleAt(30, 12).background, tui::colors::DarkBlue);
    EXPECT_EQ(screen.cellAt(9, 3).text, "█") << "the main screen shows around the pop-up";
    EXPECT_EQ(row(22).substr(0, std::string("│   Deploy").size()), "│   Deploy");
    // One blank cell of margin inside the border.
    EXPECT_EQ(columnOf(5, "WARNING!"), 12);

    press(closing);
    EXPECT_FALSE(gui->pages->hasPage("Help"));
    EXPECT_EQ(focused(), options().element(0)) << "opened from the actions panel, closed into the options panel";
  }
}

TEST_F(DialogTest, PopUpFrameCentresAFixedSizeWithTheRestSharedEqually) {
  struct Case {
    int width, height;
    tui::Rect expected;  // at 80x25
  };
  const std::vector<Case> cases = {
      {0, 0, {10, 3, 60, 18}},
      {20, 5, {30, 10, 20, 5}},
      {21, 0, {29, 3, 21, 18}},  // odd rest: the first spacer gets the half rounded down
  };
  for (const Case& c : cases) {
    auto content = std::make_unique<tui::TextView>();
    tui::TextView* view = content.get();
    gui->pages->addPage("probe", gui->popUp(std::move(content), c.width, c.height), true, true);
    settle();
    EXPECT_EQ(view->rect(), c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(focused(), view) << "the frame hands the focus to its content";
    gui->closePage("probe");
  }
}

TEST_F(DialogTest, HelpWarnsAboutThePlatformInRedAndWhite) {
  press(Key::F1);
  EXPECT_EQ(screen.styleAt(columnOf(5, "WARNING!"), 5).foreground, tui::colors::Red);
  EXPECT_EQ(screen.styleAt(columnOf(6, "This"), 6).foreground, tui::colors::White);
  EXPECT_EQ(screen.styleAt(columnOf(6, "x64 (64 bit)"), 6).foreground, tui::colors::Red);
  EXPECT_EQ(screen.styleAt(columnOf(6, "only!"), 6).foreground, tui::colors::White);

  const std::string help = platformText("x64") + std::string(helpText);
  EXPECT_EQ(countOf(help, "x64 (64 bit)"), 1);
  EXPECT_EQ(countOf(help, "x86 (32 bit)"), 2);
}

TEST(PlatformTextTest, NamesTheSupportedPlatformAndTheOtherTool) {
  struct Case {
    std::string platform;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"x64",
       "[red]WARNING!\n[white]This deployment tool is for [red]x64 (64 bit) [white]only!\n"
       "[white]For [red]x86 (32 bit) [white]deployments please use the [red]x86 (32 bit) [white]tool!\n"},
      {"x86",
       "[red]WARNING!\n[white]This deployment tool is for [red]x86 (32 bit) [white]only!\n"
       "[white]For [red]x64 (64 bit) [white]deployments please use the [red]x64 (64 bit) [white]tool!\n"},
      {"X64",
       "[red]WARNING!\n[white]This deployment tool is for [red] [white]only!\n"
       "[white]For [red] [white]deployments please use the [red] [white]tool!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(platformText(c.platform), c.text) << c.platform;
}

TEST_F(DialogTest, DeployAndAutomateWithAnIncompleteRecordShowTheReadinessMessage) {
  for (int button : {0, 1}) {
    gui->app.setFocus(actions().element(static_cast<std::size_t>(button)));
    press(Key::Enter);
    EXPECT_EQ(front(), "errorMessage") << button;
    EXPECT_EQ(wordsOn("errorMessage"), "OOPS! Edition was not set OK");
    press(Key::Enter);
  }
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  gui->app.setFocus(actions().element(0));
  press(Key::Enter);
  EXPECT_EQ(wordsOn("errorMessage"), "OOPS! Target path was not set OK");
  EXPECT_FALSE(gui->pages->hasPage("deployAlert"));
  EXPECT_FALSE(gui->pages->hasPage("Automate"));
  EXPECT_EQ(clipboard, "");
  EXPECT_TRUE(screen.clipboardWrites().empty());
}

TEST_F(DialogTest, AutomateCopiesTheCommandAndShowsItInColour) {
  const fs::path spaced = root / "My App";
  fs::create_directories(spaced);
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  ASSERT_TRUE(gui->deployer.setTargetPath(spaced.string()).ok());
  gui->app.setFocus(actions().element(1));
  press(Key::Enter);

  const std::string command = "kvn_my.deployment.x64 -edition unicode -target \"" + spaced.string() + "\"";
  EXPECT_EQ(clipboard, command);
  // The terminal's own clipboard too, through the screen that owns the terminal.
  EXPECT_EQ(screen.clipboardWrites(), std::vector<std::string>{command});
  ASSERT_EQ(front(), "Automate");
  // Inside border and margin the text starts at column 12, row 5: an empty line, the sentence
  // wrapped at a word, two empty lines, then the command.
  const std::string blankInside(56, ' ');
  EXPECT_EQ(cells(5, 12, 68), blankInside);
  EXPECT_EQ(columnOf(6, "The following deployment command has been copied to your"), 12);
  EXPECT_EQ(columnOf(7, "clipboard:"), 12);
  const int commandRow = 10;
  EXPECT_EQ(columnOf(commandRow, "kvn_my.deployment.x64 -edition unicode -target"), 12);
  EXPECT_EQ(screen.styleAt(12, commandRow).foreground, tui::colors::White);
  EXPECT_EQ(screen.styleAt(columnOf(commandRow, "-edition"), commandRow).foreground, tui::colors::Yellow);
  EXPECT_EQ(screen.styleAt(columnOf(commandRow, "unicode"), commandRow).foreground, tui::colors::White);
  EXPECT_EQ(screen.styleAt(columnOf(commandRow, "-target"), commandRow).foreground, tui::colors::Yellow);
  EXPECT_EQ(screen.styleAt(columnOf(commandRow, "-target") + 8, commandRow).foreground, tui::colors::White);
  EXPECT_EQ(cells(8, 12, 68), blankInside);
  EXPECT_EQ(cells(9, 12, 68), blankInside);
}

// "Copied" only where a clipboard took the command. Without one, the pop-up says so and shows the
// same command to copy by hand; the terminal's own clipboard sequence alone is told as sent, since
// no terminal answers it. Whole screens: the pop-up over the main screen as it was.
TEST_F(DialogTest, AutomateTellsWhatBecameOfTheClipboard) {
  struct Case {
    const char* name;
    bool systemClipboard;
    bool terminalClipboard;
    std::vector<std::string> lead;  // the sentence as the pop-up wraps it
  };
  const std::vector<Case> cases = {
      {"a clipboard took it", true, true, {"The following deployment command has been copied to your", "clipboard:"}},
      {"only the terminal's sequence went out", false, true,
       {"The following deployment command was sent to your", "terminal's clipboard, which may not keep it; if it is",
        "not there, copy it from here:"}},
      {"no clipboard at all", false, false,
       {"The following deployment command could not be copied to", "your clipboard; copy it from here:"}},
  };
  const auto rule = [](int cells) {
    std::string line;
    for (int i = 0; i < cells; ++i) line += "─";
    return line;
  };
  gui->deployer.edition = "unicode";
  gui->deployer.targetPath = "/srv/orders/bin";
  const auto mainScreen = cellTexts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.clear();
    clipboardWorks = c.systemClipboard;
    screen.setTerminalClipboard(c.terminalClipboard);
    gui->automatePopup();
    settle();
    const std::string command = "kvn_my.deployment.x64 -edition unicode -target \"/srv/orders/bin\"";
    EXPECT_EQ(screen.clipboardWrites().back(), command);
    EXPECT_EQ(clipboard, c.systemClipboard ? command : "");

    // The pop-up covers columns 10 to 69 and rows 3 to 20; inside its border and margin: an empty
    // line, the sentence, two empty lines, the command wrapped at a word.
    std::vector<std::string> text = {"", ""};
    text.insert(text.end(), c.lead.begin(), c.lead.end());
    text.insert(text.end(), {"", "", "kvn_my.deployment.x64 -edition unicode -target", "\"/srv/orders/bin\""});
    text.resize(16);
    std::vector<std::string> box = {"┌" + rule(25) + "Automate" + rule(25) + "┐"};
    for (const std::string& line : text) box.push_back("│ " + line + std::string(56 - line.size(), ' ') + " │");
    box.push_back("└" + rule(58) + "┘");
    expectBoxOver(mainScreen, 10, 3, box);
    EXPECT_EQ(screen.styleAt(12, 6).foreground, tui::colors::White);

    press(tui::Key::Escape);
    EXPECT_EQ(front(), "main");
  }
}

// A folder's name may hold a line feed (POSIX), a tab or an escape sequence: the summary pane and
// the confirmation still show the path on one line, each such character as the replacement mark
// the path browser shows, so the confirmation shows one path and nothing reaches the terminal.
TEST_F(DialogTest, ANameWithControlCharactersStaysOnOneLineInTheSummaryAndTheConfirmation) {
  const auto before = cellTexts();
  gui->deployer.edition = "unicode";
  gui->deployer.targetPath = "/srv/new\nline\t\x1b[31mred";
  gui->summary->updateGUI();
  settle();
  const std::string shownPath = "/srv/new\xEF\xBF\xBDline\xEF\xBF\xBD\xEF\xBF\xBD[31mred";  // U+FFFD for each
  // Inside the summary pane's border (columns 31 to 78, rows 9 to 18); the rest as it was.
  const auto inPane = [](const std::string& text) { return text + std::string(48 - tui::textWidth(text), ' '); };
  expectBoxOver(before, 31, 9,
                {inPane(""), inPane("Platform: x64"), inPane("Version: 17"), inPane("Edition: unicode"),
                 inPane("Target Path: " + shownPath), inPane(""), inPane(""),
                 inPane(""), inPane(""), inPane("")});

  const auto withRecord = cellTexts();
  confirmDeploy(*gui);
  settle();
  // The dialog: columns 25 to 54, rows 5 to 19, its text centred, the path on one line.
  std::string rule;
  for (int i = 0; i < 28; ++i) rule += "─";
  const auto inDialog = [](const std::string& text) {
    const int space = 28 - tui::textWidth(text);
    return "│" + std::string(static_cast<std::size_t>(space / 2), ' ') + text +
           std::string(static_cast<std::size_t>(space - space / 2), ' ') + "│";
  };
  expectBoxOver(withRecord, 25, 5,
                {"┌" + rule + "┐", inDialog(""), inDialog("DEPLOYMENT DETAILS"), inDialog(std::string(26, '-')),
                 inDialog(std::string(11, '-')), inDialog("Platform: x64"), inDialog("Version: 17"),
                 inDialog("Edition: unicode"), inDialog("Target Path: "),  // the blank before the wrap stays
                 inDialog(shownPath), inDialog(""), inDialog(""),
                 inDialog("Deploy     Cancel"), inDialog(""), "└" + rule + "┘"});
  EXPECT_EQ(gui->deployer.targetPath, "/srv/new\nline\t\x1b[31mred") << "the record keeps the name itself";
}

TEST_F(DialogTest, LogPopUpWithoutLogEmptyLogAndTwoEntries) {
  press(Key::F5);
  EXPECT_EQ(wordsOn("errorMessage"), "OOPS! Unable to load log file. OK");
  EXPECT_FALSE(gui->pages->hasPage("Deployment Log"));
  press(Key::Escape);

  const fs::path log = tool / "kvn_deployment.log";
  writeFile(log, "");
  press(Key::F5);
  ASSERT_EQ(front(), "Deployment Log");
  for (int y = 4; y < 20; ++y) EXPECT_EQ(cells(y, 11, 69), std::string(58, ' ')) << "row " << y;
  press(Key::Escape);

  const std::string twoEntries =
      "Mar  5 07:09:03\n NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: /srv/a\n"
      "Dec 16 23:01:59\n NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: /srv/[red]b\n";
  writeFile(log, twoEntries);
  press(Key::F5);
  ASSERT_EQ(front(), "Deployment Log");
  // Wrapped at the last cell that fits (56 cells inside border and margin), not at words.
  EXPECT_EQ(columnOf(5, "Mar  5 07:09:03"), 12);
  EXPECT_EQ(columnOf(6, " NEW DEPLOY -- Version: 17 | Edition: unicode | Platform"), 12);
  EXPECT_EQ(columnOf(7, ": x64 | Target Path: /srv/a"), 12);
  EXPECT_EQ(columnOf(8, "Dec 16 23:01:59"), 12);
  // A path that looks like a colour tag is shown as it was logged.
  EXPECT_EQ(columnOf(10, ": x64 | Target Path: /srv/[red]b"), 12);
}

TEST_F(DialogTest, ConfirmationShowsTheSummaryAndEnterDeploysAtOnce) {
  makeRecordComplete();
  gui->app.setFocus(actions().element(0));
  press(Key::Enter);
  ASSERT_EQ(front(), "deployAlert");
  // At 80 columns the dialog is 26 cells wide inside: the rule and a long path break across lines.
  EXPECT_EQ(squeezed(wordsOn("deployAlert")),
            squeezed("DEPLOYMENT DETAILS " + std::string(37, '-') + " Platform: x64 Version: 17 Edition: unicode Target Path: " +
                     target.string() + " Deploy Cancel"));
  press(Key::Enter);
  EXPECT_TRUE(gui->app.stopped());
  EXPECT_EQ(readFile(target / "kvn_my.dll"), "sample driver\n");
  EXPECT_EQ(readFile(target / "docs" / "readme.txt"), "sample docs\n");
  EXPECT_EQ(readFile(tool / "kvn_deployment.log"),
            "Mar  5 07:09:03\n NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: " +
                target.string() + "\n");
}

TEST_F(DialogTest, CancelEscapeAndCtrlCLeaveTheTargetUntouched) {
  makeRecordComplete();
  struct Road {
    const char* name;
    std::vector<KeyEvent> keys;
    bool stops;
  };
  const std::vector<Road> roads = {
      {"Cancel", {KeyEvent::of(Key::Tab), KeyEvent::of(Key::Enter)}, false},
      {"Escape", {KeyEvent::of(Key::Escape)}, false},
      {"Ctrl+C", {KeyEvent::ctrl('c')}, true},
  };
  for (const Road& road : roads) {
    confirmDeploy(*gui);
    settle();
    ASSERT_EQ(front(), "deployAlert") << road.name;
    for (const KeyEvent& key : road.keys) press(key);
    EXPECT_EQ(gui->app.stopped(), road.stops) << road.name;
    EXPECT_FALSE(fs::exists(target / "kvn_my.dll")) << road.name;
    EXPECT_FALSE(fs::exists(tool / "kvn_deployment.log")) << road.name;
    if (!road.stops) {
      EXPECT_FALSE(gui->pages->hasPage("deployAlert")) << road.name;
      EXPECT_EQ(focused(), options().element(0)) << road.name;
    }
  }
}

TEST_F(DialogTest, AFailedDeploymentIsShownAndTheInterfaceStaysUp) {
  // A file where the target folder should be: ready by the record's rules, refused by the copy.
  const fs::path file = root / "not-a-folder";
  writeFile(file, "x");
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  ASSERT_TRUE(gui->deployer.setTargetPath(file.string()).ok());
  const std::string before = gui->deployer.String();

  confirmDeploy(*gui);
  settle();
  press(Key::Enter);
  EXPECT_FALSE(gui->app.stopped());
  EXPECT_FALSE(gui->pages->hasPage("deployAlert"));
  ASSERT_EQ(front(), "errorMessage");
  const std::string words = wordsOn("errorMessage");
  EXPECT_EQ(words.rfind("OOPS! ", 0), 0u) << words;
  EXPECT_NE(squeezed(words).find(file.string()), std::string::npos) << "the copier's error names the path: " << words;
  // The system's words differ (a folder that cannot be made over a file); the dialog's frame does not.
  EXPECT_EQ(squeezed(words).rfind(squeezed("OOPS! The deployment failed; the target is as it was."), 0), 0u) << words;
  EXPECT_NE(squeezed(words).find("Cause:"), std::string::npos) << words;
  const std::string line = gui->outcomeLine();
  EXPECT_EQ(line.rfind("deployment failed: ", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with("; the target is as it was")) << line;
  EXPECT_NE(line.find(file.string()), std::string::npos) << line;
  EXPECT_EQ(gui->deployer.String(), before);
  EXPECT_FALSE(fs::exists(tool / "kvn_deployment.log"));

  press(Key::Enter);
  EXPECT_EQ(front(), "main");
  EXPECT_FALSE(gui->app.stopped());
}

TEST_F(DialogTest, RunEndsWithSuccessOnQuitAndRestoresTheScreen) {
  gui = nullptr;
  tui::SimulationScreen terminal;
  GuiServices services;
  services.writeClipboard = [](std::string_view) { return base::Error::success(); };
  NewGUIResult made = NewGUI(terminal, services);
  ASSERT_TRUE(made.error.ok());
  terminal.injectKey(Key::Tab);    // to the actions panel
  terminal.injectKey(Key::Left);   // from Deploy back to Quit
  terminal.injectKey(Key::Enter);
  EXPECT_TRUE(made.gui->run().ok());
  EXPECT_FALSE(terminal.isOpen());
  EXPECT_EQ(terminal.pendingEvents(), 0u);
}

TEST_F(DialogTest, RunHandsBackTheTerminalsFailure) {
  gui = nullptr;
  for (bool atOpen : {true, false}) {
    tui::SimulationScreen terminal;
    NewGUIResult made = NewGUI(terminal, {});
    ASSERT_TRUE(made.error.ok());
    if (atOpen) {
      terminal.failOpen(base::Error::failure("no terminal"));
    } else {
      terminal.failNextWait(base::Error::failure("terminal gone"));
    }
    const base::Error result = made.gui->run();
    EXPECT_EQ(result.message(), atOpen ? "no terminal" : "terminal gone");
    EXPECT_FALSE(terminal.isOpen());
  }
}

}  // namespace
}  // namespace kvn::testing
