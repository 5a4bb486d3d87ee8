// The path browser as the user meets it: opened from the options panel over the main screen on an
// 80x25 simulation screen, its look, its keys, and what it hands back.

#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/folder_listing.h"
#include "platform/path_limits.h"
#include "tui/widgets/form.h"
#include "tui/widgets/input_field.h"
#include "tui/widgets/tree_view.h"

namespace kvn::testing {
namespace {

using tui::Key;
using tui::KeyEvent;

constexpr const char* page = "Target Path";

class BrowserPopupTest : public GuiTest {
 protected:
  // The options panel's "Target Path" button, as the user reaches it.
  void openFromOptions() {
    gui->app.setFocus(options().element(1));
    press(Key::Enter);
    ASSERT_EQ(front(), page);
  }
  // The browser opened directly, its callback recording what it is given.
  void openRecording(bool showFiles) {
    gui->browserPopup(page, showFiles, [this](const std::string& path) {
      delivered.push_back(path);
      return base::Error::success();
    });
    settle();
  }

  // popUp's frame holds the inner column in its middle, which holds the browser in its middle.
  tui::Flex& frame() const {
    auto& outer = static_cast<tui::Flex&>(*gui->pages->page(page));
    auto& inner = static_cast<tui::Flex&>(*outer.itemAt(1));
    return static_cast<tui::Flex&>(*inner.itemAt(1));
  }
  tui::TreeView& tree() const { return static_cast<tui::TreeView&>(*frame().itemAt(0)); }
  tui::InputField& field() const { return static_cast<tui::InputField&>(*frame().itemAt(1)); }
  tui::Form& buttons() const { return static_cast<tui::Form&>(*frame().itemAt(2)); }

  // Types into the field (reached with Tab from the tree) and presses Enter there.
  void navigateTo(const std::string& path) {
    gui->app.setFocus(&field());
    screen.injectText(path);
    press(Key::Enter);
  }
  // The browser's part that holds the focus: 0 tree, 1 field, 2 + n the n-th button, -1 none.
  int focusedPart() const {
    if (!gui->pages->hasPage(page)) return -1;
    if (focused() == &tree()) return 0;
    if (focused() == &field()) return 1;
    for (std::size_t i = 0; i < 3; ++i)
      if (focused() == buttons().button(i)) return 2 + static_cast<int>(i);
    return -1;
  }

  std::vector<std::string> delivered;
};

// The browser as the whole pop-up shows it at 80x25 (columns 10 to 69, rows 3 to 20): the tree's
// eight rows (each after its blank margin) and the path field's text.
std::vector<std::string> browserBox(const std::vector<std::string>& treeRows, const std::string& field) {
  const auto line = [](const std::string& left, const std::string& text, int width, const std::string& right) {
    return left + text + std::string(static_cast<std::size_t>(width - tui::textWidth(text)), ' ') + right;
  };
  const auto rule = [](int cells) {
    std::string text;
    for (int i = 0; i < cells; ++i) text += "─";
    return text;
  };
  std::vector<std::string> box = {"┌Target Path" + rule(47) + "┐", "│┌" + rule(56) + "┐│", line("││", "", 56, "││")};
  for (std::size_t i = 0; i < 8; ++i) box.push_back(line("││ ", i < treeRows.size() ? treeRows[i] : "", 55, "││"));
  box.insert(box.end(), {line("││", "", 56, "││"), "│└" + rule(56) + "┘│", line("│ Path: ", field, 51, "│"),
                         line("│", "", 58, "│"), line("│   Confirm     Cancel     Reset", "", 27, "│"),
                         line("│", "", 58, "│"), "└" + rule(58) + "┘"});
  return box;
}

struct ColourAt {
  const char* what;
  int x, y;
  tui::Color foreground, background;
};

void expectColours(const tui::SimulationScreen& screen, const std::vector<ColourAt>& table) {
  for (const ColourAt& c : table) {
    const tui::Style style = screen.styleAt(c.x, c.y);
    EXPECT_EQ(style.foreground, c.foreground) << c.what << " at " << c.x << "," << c.y;
    EXPECT_EQ(style.background, c.background) << c.what << " at " << c.x << "," << c.y;
  }
}

const tui::Color white = tui::colors::White, black = tui::colors::Black, red = tui::colors::Red,
                 blue = tui::colors::Blue, yellow = tui::colors::Yellow, green = tui::colors::Green,
                 grey = tui::Color::palette(250);

// 80x25: popUp puts the browser on columns 10-69, rows 3-20. Inside the white frame the tree box
// takes rows 4-15, the field row 16 and the button form rows 17-19.
TEST_F(BrowserPopupTest, OpensCentredWithTreeFieldAndButtonsInTheirColours) {
  openFromOptions();
  const std::vector<std::string> rows = {
      "┌Target Path───────────────────────────────────────────────┐",
      "│┌────────────────────────────────────────────────────────┐│",
      "││                                                        ││",
      "││ System                                                 ││",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int y = 3 + static_cast<int>(i);
    EXPECT_EQ(columnOf(y, rows[i]), 10) << "row " << y << ": " << row(y);
  }
  const std::vector<platform::RootEntry> roots = platform::probeRoots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const int y = 7 + static_cast<int>(i);
    EXPECT_EQ(screen.cellAt(15, y).text, roots[i].text.substr(0, 1)) << "root " << roots[i].path;
    expectColours(screen, {{"root's line", 13, y, white, black}, {"root", 15, y, grey, black}});
  }
  EXPECT_EQ(columnOf(15, "└────────────────────────────────────────────────────────┘"), 11);
  EXPECT_EQ(columnOf(16, "│ Path: _"), 10);
  EXPECT_EQ(columnOf(18, "│   Confirm     Cancel     Reset "), 10);
  EXPECT_EQ(columnOf(20, "└──────────────────────────────────────────────────────────┘"), 10);
  EXPECT_TRUE(row(2).starts_with("│    ██║ ██╔╝")) << "the main screen stays visible around it";

  expectColours(screen, {
                            {"frame border", 10, 3, white, white},
                            {"frame border", 69, 12, white, white},
                            {"title", 11, 3, red, white},
                            {"tree border", 11, 4, white, black},
                            {"tree margin", 12, 6, white, black},
                            {"field margin", 11, 16, white, black},
                            {"field label", 12, 16, yellow, black},
                            {"placeholder", 18, 16, white, blue},
                            {"empty field", 67, 16, white, blue},
                            {"field margin", 68, 16, white, black},
                        });
  EXPECT_EQ(screen.styleAt(13, 6).background, green) << "System is the current node, highlighted";

  gui->app.setFocus(&field());
  screen.injectText("ab");
  settle();
  expectColours(screen, {{"field text", 18, 16, white, red}, {"field background", 60, 16, white, red}});
}

TEST_F(BrowserPopupTest, ConfirmAtOnceDeliversTheEmptyPathWhichTheOptionsPanelRefuses) {
  openFromOptions();
  EXPECT_EQ(focusedPart(), 0) << "the tree has the focus on opening";
  press(Key::Tab);
  press(Key::Tab);
  EXPECT_EQ(focusedPart(), 2);
  press(Key::Enter);
  EXPECT_FALSE(gui->pages->hasPage(page));
  EXPECT_EQ(front(), "errorMessage");
  EXPECT_TRUE(shows("ERROR: target path does") && shows("not exist")) << screen.text();
  EXPECT_EQ(gui->deployer.targetPath, "");
  press(Key::Enter);
  EXPECT_EQ(front(), "main");
  EXPECT_TRUE(options().hasFocus());
}

TEST_F(BrowserPopupTest, ConfirmHandsTheChosenFolderToTheSummary) {
  openFromOptions();
  navigateTo(target.string());
  EXPECT_EQ(columnOf(6, target.string()), 13) << "the folder is the tree's new root";
  press(Key::Tab);
  press(Key::Enter);
  EXPECT_EQ(front(), "main");
  EXPECT_EQ(gui->deployer.targetPath, target.string());
  const std::string shown = summaryShown();
  EXPECT_NE(shown.find("Target Path: " + target.string()), std::string::npos) << shown;
}

TEST_F(BrowserPopupTest, TypedTextIsNotThePathUntilEnter) {
  openRecording(false);
  navigateTo(target.string());
  screen.injectText("/more");
  press(Key::Tab);
  press(Key::Enter);
  EXPECT_EQ(delivered, std::vector<std::string>{target.string()});
}

TEST_F(BrowserPopupTest, ATerminalPasteIsTypedTextAndWaitsForEnter) {
  openRecording(false);
  gui->app.setFocus(&field());
  screen.injectPaste(target.string() + "\n");
  settle();
  EXPECT_EQ(field().text(), target.string());
  EXPECT_EQ(tree().root()->text(), "System");
  press(Key::Enter);
  EXPECT_EQ(tree().root()->text(), target.string());
}

TEST_F(BrowserPopupTest, CtrlVPastesTheClipboardAndNavigates) {
  struct Case {
    std::string clipboard;
    std::string field;
    std::string root;
  };
  const std::string folder = target.string();
  const Case cases[] = {{folder, folder, folder}, {"", "", "System"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("clipboard: " + c.clipboard);
    openRecording(false);
    clipboard = c.clipboard;
    gui->app.setFocus(&field());
    screen.injectText("typed");
    press(KeyEvent::ctrl('v'));
    EXPECT_EQ(field().text(), c.field);
    EXPECT_EQ(tree().root()->text(), c.root);
    press(Key::Escape);
  }
  EXPECT_TRUE(delivered.empty());
}

// The field holds no path longer than the system takes: typing past it, a paste that would pass
// it, a paste the terminal cut short and a clipboard that holds one are refused whole, the error
// dialog says why over the browser, and after OK the field is as it was, with the focus.
TEST_F(BrowserPopupTest, APathLongerThanTheSystemTakesIsRefusedWithAMessage) {
  const std::string longest(platform::longestPath, 'p');
  const std::string message =
      "OOPS! ERROR: path too long: the longest path this system takes is " + platform::longestPathText() + " OK";
  struct Case {
    const char* name;
    std::function<void()> attempt;
  };
  const std::vector<Case> cases{
      {"one more typed", [this] { screen.injectText("q"); }},
      {"a paste past the limit", [this] { screen.injectPaste("/x"); }},
      {"a paste cut short by the terminal", [this] { screen.injectEvent(tui::PasteEvent{"/x", false}); }},
      {"a clipboard one longer than the limit",
       [this, &longest] {
         clipboard = longest + "q\n";
         screen.injectKey(KeyEvent::ctrl('v'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openRecording(false);
    gui->app.setFocus(&field());
    screen.injectPaste(longest + "\n");  // the longest path there is, copied as a line: taken
    settle();
    ASSERT_EQ(field().text(), longest);
    c.attempt();
    settle();
    ASSERT_EQ(front(), "errorMessage");
    EXPECT_EQ(wordsOn("errorMessage"), message);
    press(Key::Enter);
    EXPECT_EQ(front(), page);
    EXPECT_EQ(focused(), &field());
    EXPECT_EQ(field().text(), longest);
    EXPECT_EQ(tree().root()->text(), "System");
    press(Key::Escape);
  }
  EXPECT_TRUE(delivered.empty());
}

TEST_F(BrowserPopupTest, TabCyclesTreeFieldButtonsAndEscapeClosesFromEach) {
  openRecording(false);
  const int cycle[] = {1, 2, 0, 1, 2, 0};
  for (int expected : cycle) {
    press(Key::Tab);
    EXPECT_EQ(focusedPart(), expected);
  }
  press(Key::Backtab);
  EXPECT_EQ(focusedPart(), 0) << "Shift+Tab does nothing in the tree";
  press(Key::Tab);
  press(Key::Backtab);
  EXPECT_EQ(focusedPart(), 1) << "nor in the field";

  for (int tabs = 0; tabs < 3; ++tabs) {
    SCOPED_TRACE(tabs);
    if (!gui->pages->hasPage(page)) openRecording(false);
    for (int i = 0; i < tabs; ++i) press(Key::Tab);
    press(Key::Escape);
    EXPECT_FALSE(gui->pages->hasPage(page));
    EXPECT_EQ(front(), "main");
    EXPECT_TRUE(options().hasFocus());
  }
  EXPECT_TRUE(delivered.empty()) << "Escape never calls the caller's handler";
}

TEST_F(BrowserPopupTest, ArrowsStepThroughTheButtonsWhichRememberTheirFocus) {
  openRecording(false);
  press(Key::Tab);
  press(Key::Tab);
  struct Step {
    Key key;
    int part;
  };
  const Step steps[] = {{Key::Right, 3}, {Key::Down, 4}, {Key::Right, 2}, {Key::Left, 4},
                        {Key::Up, 3},    {Key::Backtab, 2}, {Key::Backtab, 4}};
  for (const Step& step : steps) {
    press(step.key);
    EXPECT_EQ(focusedPart(), step.part);
  }
  press(Key::Tab);
  press(Key::Tab);
  press(Key::Tab);
  EXPECT_EQ(focusedPart(), 4) << "back to the button focused last";
}

TEST_F(BrowserPopupTest, CancelClosesWithoutCallingTheHandler) {
  openRecording(false);
  navigateTo(target.string());
  press(Key::Tab);
  press(Key::Right);
  press(Key::Enter);
  EXPECT_FALSE(gui->pages->hasPage(page));
  EXPECT_TRUE(delivered.empty());
}

TEST_F(BrowserPopupTest, ResetStartsOverAndKeepsTheFocusOnReset) {
  openRecording(false);
  navigateTo(target.string());
  press(Key::Tab);
  press(Key::Left);
  ASSERT_EQ(focusedPart(), 4);
  press(Key::Enter);
  EXPECT_TRUE(gui->pages->hasPage(page));
  EXPECT_EQ(focusedPart(), 4);
  EXPECT_EQ(tree().root()->text(), "System");
  EXPECT_EQ(field().text(), "");
  EXPECT_EQ(columnOf(16, "Path: _"), 12);
  press(Key::Left);
  press(Key::Left);
  press(Key::Enter);
  EXPECT_EQ(delivered, std::vector<std::string>{""});
}

TEST_F(BrowserPopupTest, ChoosingByKeyAndByClickSetsThePathAndListsOnce) {
  fs::create_directories(target / "first" / "deeper");
  fs::create_directories(target / "second");
  openRecording(false);
  navigateTo(target.string());
  gui->app.setFocus(&tree());
  press(Key::Down);
  press(Key::Enter);
  EXPECT_EQ(field().text(), (target / "first").string());
  EXPECT_EQ(columnOf(8, "deeper"), 17) << "listed beneath, indented";
  press(Key::Enter);
  press(Key::Enter);
  EXPECT_EQ(tree().root()->children()[0]->children().size(), 1u);

  const int y = 9;  // "second", below "first" and "deeper"
  ASSERT_EQ(columnOf(y, "second"), 15);
  click(16, y);
  EXPECT_EQ(field().text(), (target / "second").string());
  press(Key::Tab);
  press(Key::Tab);
  press(Key::Enter);
  EXPECT_EQ(delivered, std::vector<std::string>{(target / "second").string()});
}

// Decided: a folder that cannot be read leaves its node empty, and the error dialog says why above
// the browser, which takes the focus back when the dialog closes.
TEST_F(BrowserPopupTest, AnUnreadableFolderIsReportedAboveTheBrowser) {
  fs::create_directories(target / "vanishing");
  openRecording(false);
  navigateTo(target.string());
  fs::remove(target / "vanishing");
  gui->app.setFocus(&tree());
  press(Key::Down);
  press(Key::Enter);
  EXPECT_EQ(front(), "errorMessage");
  EXPECT_TRUE(shows("OOPS!"));
  EXPECT_TRUE(shows("ERROR: "));
  EXPECT_TRUE(gui->pages->isVisible(page));
  EXPECT_TRUE(tree().root()->children()[0]->children().empty());

  press(Key::Enter);
  EXPECT_EQ(front(), page);
  EXPECT_EQ(focusedPart(), 0);
  press(Key::Tab);
  press(Key::Tab);
  press(Key::Enter);
  EXPECT_EQ(delivered, std::vector<std::string>{(target / "vanishing").string()});
}

#ifndef _WIN32
// A POSIX name may hold a line feed or a tab: the tree and the field show each as the replacement
// mark, one entry a row, and the summary shows the chosen path the same way on its one line. The
// path handed on is the name itself.
TEST_F(BrowserPopupTest, ControlCharactersInNamesShowAsTheReplacementMarkEverywhere) {
  fs::create_directories(target / "new\nline");
  fs::create_directories(target / "tab\there");
  const auto mainScreen = cellTexts();
  openFromOptions();
  navigateTo(target.string());
  gui->app.setFocus(&tree());
  press(Key::Down);
  press(Key::Enter);
  const std::string mark = "\xEF\xBF\xBD";
  const std::string folder = target.string();
  const std::string chosen = folder + "/new" + mark + "line";
  ASSERT_LT(tui::textWidth(chosen), 48) << "the fixture's folder fits the field";
  expectBoxOver(mainScreen, 10, 3, browserBox({folder, "├─new" + mark + "line", "└─tab" + mark + "here"}, chosen));

  gui->app.setFocus(buttons().button(0));
  press(Key::Enter);  // Confirm
  EXPECT_EQ(gui->deployer.targetPath, folder + "/new\nline");
  EXPECT_EQ(summaryShown(), "Platform: x64Version: 17Edition:Target Path: " + chosen);
}
#endif

// Finding a folder among thousands: its name typed in the tree reaches it in one go, the tree
// scrolled to show it, the field as it was until the folder is chosen.
TEST_F(BrowserPopupTest, TypingANameInALargeFolderJumpsToIt) {
  const fs::path big = root / "big";
  for (int i = 0; i < 1000; ++i) fs::create_directories(big / ("d" + std::to_string(i)));
  const auto mainScreen = cellTexts();
  openFromOptions();
  navigateTo(big.string());
  tree().setClock([] { return tui::TreeView::Clock::time_point{}; });  // every key within the second
  gui->app.setFocus(&tree());
  screen.injectText("D750");
  settle();

  const std::string folder = big.string();
  ASSERT_LT(tui::textWidth(folder), 48) << "the fixture's folder fits the field";
  // In byte order the eight rows that end with d750 (the folder's own row scrolled away).
  std::vector<std::string> rows;
  for (const char* name : {"d744", "d745", "d746", "d747", "d748", "d749", "d75", "d750"}) {
    rows.push_back(std::string("├─") + name);
  }
  expectBoxOver(mainScreen, 10, 3, browserBox(rows, folder));
  EXPECT_EQ(screen.styleAt(15, 13).background, grey) << "d750 is the current node";
  EXPECT_EQ(screen.styleAt(15, 12).background, black);

  press(Key::Enter);  // chooses it, as for any current node
  EXPECT_EQ(field().text(), (big / "d750").string());
}

TEST_F(BrowserPopupTest, WideCharacterNamesKeepTheLayoutStraight) {
  const std::string name = "日本語フォルダ";
  fs::create_directories(target / fs::path(std::u8string(name.begin(), name.end())));
  openRecording(false);
  navigateTo(target.string());
  EXPECT_EQ(columnOf(7, name), 15);
  EXPECT_EQ(screen.cellAt(11, 7).text, "│");
  EXPECT_EQ(screen.cellAt(68, 7).text, "│") << "the tree's right border stays in place";
  EXPECT_EQ(screen.styleAt(15, 7).foreground, grey);
  gui->app.setFocus(&tree());
  press(Key::Down);
  press(Key::Enter);
  // The field shows the chosen path; a long one (a Windows temporary folder) scrolls so that its
  // end, the wide name, stays in view.
  const int nameColumn = 18 + tui::textWidth(target.string()) + 1;
  if (nameColumn + tui::textWidth(name) < 68) {
    EXPECT_EQ(columnOf(16, name), nameColumn);
  } else {
    EXPECT_GT(columnOf(16, name), 18) << row(16);
  }
  EXPECT_EQ(screen.cellAt(69, 16).text, "│") << "the frame's border stays in place";
}

}  // namespace
}  // namespace kvn::testing
