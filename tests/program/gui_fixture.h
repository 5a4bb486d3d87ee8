#pragma once

// The whole interface on an 80x25 simulation screen over a payload fixture in a temporary folder:
// keys, clicks and pastes go in, rows and colours come out. The clipboard is a text in memory.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "install/deployment.tool/gui.h"
#include "install/deployment.tool/gui_actions.h"
#include "install/deployment.tool/gui_options.h"
#include "install/deployment.tool/gui_summary.h"
#include "tui/core/text_width.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/drop_down.h"
#include "install/deployment.tool/util_logger.h"

namespace kvn::testing {

namespace fs = std::filesystem;
using kvn_test::writeFile;

// The banner and the key bindings panel, the top rows of every picture at 80x25.
inline const std::vector<std::string> topRowsAt80x25 = {
    "┌──────────────────────────────────────┐┌KEYBINDINGS───────────────────────────┐",
    "│    ██╗  ██╗ ██████╗ ██████╗ ██╗   ██╗││Enter: Make Selection                 │",
    "│    ██║ ██╔╝██╔═══██╗██╔══██╗██║   ██║││Escape: Go Back                       │",
    "│    █████╔╝ ██║   ██║██████╔╝██║   ██║││TAB: Navigate Frames                  │",
    "│    ██╔═██╗ ██║   ██║██╔══██╗╚██╗ ██╔╝││↑↓←→: Navigate Fields                 │",
    "│    ██║  ██╗╚██████╔╝██║  ██║ ╚████╔╝ ││Ctrl + C: Exit                        │",
    "│    ╚═╝  ╚═╝ ╚═════╝ ╚═╝  ╚═╝  ╚═══╝  ││                                      │",
    "└──────────────────────────────────────┘└──────────────────────────────────────┘",
};

// A whole screen's rows: its top rows, then the rest.
inline std::vector<std::string> joinedRows(std::vector<std::string> top, const std::vector<std::string>& rest) {
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}

class GuiTest : public ::testing::Test {
 protected:
  static constexpr const char* invokedAs = "/opt/korvane/bin/kvn_my.deployment.x64";

  void SetUp() override {
    // A short name of its own: a long path no longer fits on one row where the tests read it back.
    root = fs::temp_directory_path() / ("kvn_gui_" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    tool = root / "tool";
    writeFile(tool / "files" / "x64" / "unicode" / "kvn_my.dll", "sample driver\n");
    writeFile(tool / "files" / "x64" / "unicode" / "docs" / "readme.txt", "sample docs\n");
    setExecutablePath((tool / "kvn_my.deployment.x64").string());
    setLogClock(kvn_test::fixedTime);
    target = root / "target";
    fs::create_directories(target);
    start();
  }

  void TearDown() override {
    gui.reset();
    setLogClock({});
    setWarningSink({});
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Builds the interface and shows the main screen; tests that need another screen size call
  // screen.resize first and start() again.
  void start() {
    GuiServices services;
    services.programArgument = invokedAs;
    services.writeClipboard = [this](std::string_view text) {
      if (!clipboardWorks) return base::Error::failure("write clipboard: no clipboard tool of this session took the text");
      clipboard = std::string(text);
      return base::Error::success();
    };
    services.readClipboard = [this] { return clipboard; };
    NewGUIResult made = NewGUI(screen, std::move(services));
    ASSERT_TRUE(made.error.ok()) << made.error.message();
    gui = std::move(made.gui);
    gui->show();
    gui->app.draw();
  }

  // Handles every queued event, then draws (also after changes made by calling the interface directly).
  void settle() {
    gui->app.runUntilIdle();
    gui->app.draw();
  }
  void press(tui::Key key) {
    screen.injectKey(key);
    settle();
  }
  void press(const tui::KeyEvent& key) {
    screen.injectKey(key);
    settle();
  }
  void click(int x, int y) {
    screen.injectClick(x, y);
    settle();
  }

  std::string row(int y) const { return screen.rowText(y); }
  // The cells [fromX, toX) of row y as text.
  std::string cells(int y, int fromX, int toX) const {
    std::string text;
    for (int x = fromX; x < toX; ++x) text += screen.cellAt(x, y).text;
    return text;
  }
  // The screen column where `text` begins on row y, or -1.
  int columnOf(int y, const std::string& text) const {
    const std::string line = row(y);
    const std::size_t at = line.find(text);
    return at == std::string::npos ? -1 : tui::textWidth(line.substr(0, at));
  }
  bool shows(const std::string& text) const { return screen.text().find(text) != std::string::npos; }
  // Every cell's text, row by row: a screen to compare a later one with.
  std::vector<std::vector<std::string>> cellTexts() const {
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(screen.size().height));
    for (int y = 0; y < screen.size().height; ++y) {
      for (int x = 0; x < screen.size().width; ++x) rows[static_cast<std::size_t>(y)].push_back(screen.cellAt(x, y).text);
    }
    return rows;
  }
  // The whole screen: `box` (rows of text, each as wide as the first) at column x and row y, and
  // every other cell as in `behind`.
  void expectBoxOver(const std::vector<std::vector<std::string>>& behind, int x, int y,
                     const std::vector<std::string>& box) const {
    const int width = box.empty() ? 0 : tui::textWidth(box[0]);
    const int height = static_cast<int>(box.size());
    for (int row = 0; row < screen.size().height; ++row) {
      const bool boxRow = row >= y && row < y + height;
      if (boxRow) {
        EXPECT_EQ(cells(row, x, x + width), box[static_cast<std::size_t>(row - y)]) << "row " << row;
      }
      for (int column = 0; column < screen.size().width; ++column) {
        if (boxRow && column >= x && column < x + width) continue;
        EXPECT_EQ(screen.cellAt(column, row).text, behind[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
            << "column " << column << ", row " << row;
      }
    }
  }
  // The summary pane's rows (border excluded) joined, trailing blanks dropped: its text however a
  // long path (a temporary folder's) was wrapped at the pane's width.
  std::string summaryShown() const {
    const tui::Rect pane = gui->summary->deployerPane->rect();
    std::string shown;
    for (int y = pane.y + 1; y < pane.y + pane.height - 1; ++y) {
      std::string line;
      for (int x = pane.x + 1; x < pane.x + pane.width - 1; ++x) line += screen.cellAt(x, y).text;
      shown += line.substr(0, line.find_last_not_of(' ') + 1);
    }
    return shown;
  }
  // The words shown inside page `name`'s box (border excluded), joined by single blanks: a dialog's
  // text and buttons however the text was wrapped.
  std::string wordsOn(const std::string& name) const {
    const tui::Rect box = gui->pages->page(name)->rect();
    std::string words;
    for (int y = box.y + 1; y < box.y + box.height - 1; ++y) {
      std::string line;
      for (int x = box.x + 1; x < box.x + box.width - 1; ++x) line += screen.cellAt(x, y).text;
      std::size_t pos = 0;
      while ((pos = line.find_first_not_of(' ', pos)) != std::string::npos) {
        const std::size_t end = line.find(' ', pos);
        words += (words.empty() ? "" : " ") + line.substr(pos, end - pos);
        pos = end;
      }
    }
    return words;
  }
  // Text without its blanks: compares a dialog's words however its lines were wrapped or broken.
  static std::string squeezed(std::string text) {
    std::erase(text, ' ');
    return text;
  }
  std::string front() const { return gui->pages->frontPage(); }

  OptionsView& options() const { return static_cast<OptionsView&>(*gui->optionsPanel()); }
  ActionsView& actions() const { return static_cast<ActionsView&>(*gui->actionsPanel()); }
  tui::DropDown& editionDropDown() const { return static_cast<tui::DropDown&>(*options().element(0)); }
  tui::Widget* focused() const { return gui->app.focused(); }

  // Opens the edition list and chooses the option `steps` below the one shown, as a user does
  // with Enter and the arrow keys.
  void chooseEditionByKeys(int steps) {
    gui->app.setFocus(options().element(0));
    press(tui::Key::Enter);
    for (int i = 0; i < steps; ++i) press(tui::Key::Down);
    press(tui::Key::Enter);
  }
  void makeRecordComplete() {
    ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
    ASSERT_TRUE(gui->deployer.setTargetPath(target.string()).ok());
    gui->summary->updateGUI();
  }

  fs::path root;
  fs::path tool;
  fs::path target;
  tui::SimulationScreen screen{80, 25};
  std::unique_ptr<GUI> gui;
  std::string clipboard;
  bool clipboardWorks = true;  // false: the system's clipboard refuses every write
};

}  // namespace kvn::testing
