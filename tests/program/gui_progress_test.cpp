// The deployment's progress pop-up, and what becomes of keys typed while a deployment runs.

#include "install/deployment.tool/gui_progress.h"

#include "gui_fixture.h"

namespace kvn::testing {
namespace {

using kvn_test::readFile;
using transaction::CopyProgress;
using tui::Key;

class ProgressTest : public GuiTest {};

TEST_F(ProgressTest, ThePopUpShowsTheShareOfBytesTheFilesAndTheCurrentFileOverTheDialog) {
  makeRecordComplete();
  confirmDeploy(*gui);
  settle();
  DeployProgressReporter report(*gui);
  report(CopyProgress{420, 1000, 3, 12, (tool / "files" / "x64" / "unicode" / "docs" / "readme.txt").string(), {}});

  EXPECT_EQ(front(), progressPageName);
  // 56 by 7 cells in the middle of 80 by 25: columns 12 to 67, rows 9 to 15.
  const auto rule = [](int cells) {
    std::string line;
    for (int i = 0; i < cells; ++i) line += "─";
    return line;
  };
  const auto inside = [](const std::string& text) { return "│ " + text + std::string(53 - text.size(), ' ') + "│"; };
  const std::vector<std::string> expected = {
      "┌" + rule(22) + "Deploying" + rule(23) + "┐",
      inside(""),
      inside("42%"),
      inside("3 of 12 files"),
      inside("Copying readme.txt"),
      inside(""),
      "└" + rule(54) + "┘",
  };
  for (int y = 9; y <= 15; ++y) EXPECT_EQ(cells(y, 12, 68), expected[static_cast<std::size_t>(y - 9)]) << "row " << y;
  EXPECT_EQ(cells(10, 0, 12), "│   Edition ") << "the main screen shows beside it";
  const tui::Style text = screen.styleAt(14, 11);
  EXPECT_EQ(text.foreground, tui::colors::White);
  EXPECT_EQ(text.background, tui::colors::Blue);
  EXPECT_EQ(screen.styleAt(12, 9).background, tui::colors::Blue);

  // A later report within the same twentieth of a second is not drawn.
  report(CopyProgress{990, 1000, 11, 12, "last.dll", {}});
  EXPECT_EQ(cells(11, 14, 17), "42%");
}

TEST(ProgressText, ShowsWholePercentsRoundedDownAndAHundredOnlyWhenDone) {
  struct Case {
    CopyProgress progress;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{0, 1000, 0, 2, "first.dll", {}}, "0%\n0 of 2 files\nCopying first.dll"},
      {{999, 1000, 1, 2, "second.dll", {}}, "99%\n1 of 2 files\nCopying second.dll"},
      {{1000, 1000, 2, 2, "", {}}, "100%\n2 of 2 files\n"},
      // Only empty files: the share follows the files.
      {{0, 0, 1, 2, "empty.txt", {}}, "0%\n1 of 2 files\nCopying empty.txt"},
      {{0, 0, 0, 0, "", {}}, "100%\n0 of 0 files\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.progress), c.text) << c.text;
}

TEST(FrameThrottle, LetsTheFirstFrameThroughThenOneAtMostEveryInterval) {
  using namespace std::chrono_literals;
  FrameThrottle throttle(50ms);
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_TRUE(throttle.due(start));
  EXPECT_FALSE(throttle.due(start + 10ms));
  EXPECT_FALSE(throttle.due(start + 49ms));
  EXPECT_TRUE(throttle.due(start + 50ms));
  EXPECT_FALSE(throttle.due(start + 60ms));
  EXPECT_TRUE(throttle.due(start + 200ms));
}

TEST_F(ProgressTest, KeysQueuedBehindTheConfirmingEnterAreNotActedOn) {
  // A file where the target folder should be: the copy fails and the interface stays up, so what
  // the queued keys would have done shows.
  const fs::path file = root / "not-a-folder";
  writeFile(file, "x");
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  ASSERT_TRUE(gui->deployer.setTargetPath(file.string()).ok());
  confirmDeploy(*gui);
  settle();

  screen.injectKey(Key::Enter);  // "Deploy"
  screen.injectKey(Key::Enter);  // would close the error dialog
  screen.injectKey(Key::F1);     // would open Help
  settle();
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_EQ(front(), "errorMessage");
  EXPECT_FALSE(gui->pages->hasPage("Help"));
  EXPECT_FALSE(gui->pages->hasPage(progressPageName));
}

TEST_F(ProgressTest, ADeploymentDrawsItsProgressAndDropsTheKeysTypedMeanwhile) {
  makeRecordComplete();
  confirmDeploy(*gui);
  settle();
  screen.injectKey(Key::Enter);  // "Deploy"
  screen.injectKey(Key::Escape);
  screen.injectKey(Key::F1);
  settle();
  EXPECT_TRUE(gui->app.stopped());
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_EQ(readFile(target / "kvn_my.dll"), "sample driver\n");
  // The pop-up was drawn during the copy; nothing the queued keys would have opened was.
  EXPECT_TRUE(shows("Deploying"));
  EXPECT_FALSE(gui->pages->hasPage("Help"));
}

}  // namespace
}  // namespace kvn::testing
