// The deployment's progress pop-up, and what becomes of keys typed while a deployment runs.

#include "install/deployment.tool/gui_progress.h"

#include <deque>

#include "gui_fixture.h"
#include "platform/file_system.h"

namespace kvn::testing {
namespace {

using kvn_test::readFile;
using transaction::CopyProgress;
using tui::Key;
using namespace std::chrono_literals;

// Adds nothing to GuiTest; the separate name is what WaitTest derives from.
class ProgressTest : public GuiTest {};

// A clock the test moves by hand.
struct ManualClock {
  // Starts an hour past the zero time point, and tests move it only by adding to now.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  // The callable captures this, so the ManualClock must outlive any reporter given it. Each call
  // reads now at that moment, so moving now moves the reporter's time.
  DeployProgressReporter::Clock clock() {
    return [this] { return now; };
  }
};

// Builds a report with only waitingFor set; the tests below get the waiting pop-up from this form
// instead of the copy figures.
CopyProgress waitingFor(const fs::path& folder) {
  CopyProgress progress;
  progress.waitingFor = folder.string();
  return progress;
}

// The reporter is called directly with 420 of 1000 bytes, 3 of 12 files and a file path. The
// pop-up shows only the path's last part, in front of the confirmation that confirmDeploy opened.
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
  // Builds one inner row of 56 cells: the border, a space, the text padded to 53, then the closing
  // border. The padding uses size() in bytes, so it holds only for ASCII text.
  const auto inside = [](const std::string& text) { return "│ " + text + std::string(53 - text.size(), ' ') + "│"; };
  // The top border is 1 + 22 + 9 ("Deploying") + 23 + 1 = 56 cells, which places the title near
  // the middle.
  const std::vector<std::string> expected = {
      "┌" + rule(22) + "Deploying" + rule(23) + "┐",
      inside(""),
      inside("42%"),
      inside("3 of 12 files"),
      inside("Copying readme.txt"),
      inside(""),
      "└" + rule(54) + "┘",
  };
  // cells(y, 12, 68) covers columns 12 to 67, the pop-up's 56 columns.
  for (int y = 9; y <= 15; ++y) EXPECT_EQ(cells(y, 12, 68), expected[static_cast<std::size_t>(y - 9)]) << "row " << y;
  // Columns 0 to 11 of row 10 still show the options panel, so the pop-up is drawn over the main
  // screen rather than on a cleared one.
  EXPECT_EQ(cells(10, 0, 12), "│   Edition ") << "the main screen shows beside it";
  // The cell at column 14, row 11 lies in the "42%" text; the one at 12, 9 is the pop-up's
  // top-left corner.
  const tui::Style text = screen.styleAt(14, 11);
  EXPECT_EQ(text.foreground, tui::colors::White);
  EXPECT_EQ(text.background, tui::colors::Blue);
  EXPECT_EQ(screen.styleAt(12, 9).background, tui::colors::Blue);

  // A later report within the same twentieth of a second is not drawn.
  report(CopyProgress{990, 1000, 11, 12, "last.dll", {}});
  // This reporter uses the real clock, and the second call comes right after the first, inside the
  // frame interval. So row 11 still shows the first report's 42%.
  EXPECT_EQ(cells(11, 14, 17), "42%");
}

// The share is rounded down, so 999 of 1000 bytes shows 99% and 100% appears only at 1000 of 1000.
// An empty current file leaves the third line empty, but the newline before it stays. With no
// bytes at all, 0 of 0 files shows 100%.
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

// The first call passes. After that a call passes only once at least 50 ms have gone by since the
// last frame let through: 10 ms and 49 ms fail, 50 ms passes, 60 ms fails because it is only 10 ms
// after that, and 200 ms passes.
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
  // A plain file where the target folder should be makes the copy fail, so the interface stays up
  // and the error dialog is shown.
  writeFile(file, "x");
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  ASSERT_TRUE(gui->deployer.setTargetPath(file.string()).ok());
  confirmDeploy(*gui);
  settle();

  // All three keys are queued before settle. The first answers the confirmation; the other two
  // arrive while the deployment runs and must be consumed without acting, so no events remain
  // pending.
  screen.injectKey(Key::Enter);  // "Deploy"
  screen.injectKey(Key::Enter);  // would close the error dialog
  screen.injectKey(Key::F1);     // would open Help
  settle();
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_EQ(front(), "errorMessage");
  EXPECT_FALSE(gui->pages->hasPage("Help"));
  // After the failure the progress page is gone and only the error dialog is in front.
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
  // A successful deployment stops the application, yet the queued Escape and F1 are still drained
  // from the screen.
  EXPECT_TRUE(gui->app.stopped());
  EXPECT_EQ(screen.pendingEvents(), 0u);
  EXPECT_EQ(readFile(target / "kvn_my.dll"), "sample driver\n");
  // The pop-up was drawn during the copy; nothing the queued keys would have opened was.
  EXPECT_TRUE(shows("Deploying"));
  EXPECT_FALSE(gui->pages->hasPage("Help"));
  EXPECT_EQ(gui->outcomeLine(), "deployed unicode into " + target.string() + ": 2 files, logged in " +
                                    (tool / deploymentLogName).string());
}

TEST_F(ProgressTest, OnceAnsweredTheConfirmationIsNotShownBehindTheProgress) {
  // At 120 by 40 the confirmation's buttons lie below the progress pop-up.
  screen.resize(120, 40);
  start();
  makeRecordComplete();
  confirmDeploy(*gui);
  settle();
  ASSERT_TRUE(shows("Cancel"));
  press(Key::Enter);  // "Deploy": the last frame is the one drawn during the copy
  EXPECT_TRUE(gui->app.stopped());
  EXPECT_TRUE(shows("Deploying"));
  EXPECT_FALSE(shows("Cancel"));
  // This row of dashes belongs to the confirmation's text, so its absence shows the whole
  // confirmation was cleared, not only its buttons.
  EXPECT_FALSE(shows("-------------------------------------")) << "the confirmation's text is gone too";
}

// Times are shown as minutes and seconds, with the seconds cut down: 12999 ms is 0:12 and 150 s is
// 2:30. A wait longer than the limit is shown as it is, e.g. 11:00 of 10:59.
TEST(WaitingText, SaysHowLongItHasWaitedOfTheMostItWillRoundedDownToTheSecond) {
  EXPECT_EQ(waitingText(0ms, 2min), "Waiting for another deployment into this folder to finish\n\nwaiting 0:00 of 2:00");
  EXPECT_EQ(waitingText(12999ms, 2min), "Waiting for another deployment into this folder to finish\n\nwaiting 0:12 of 2:00");
  EXPECT_EQ(waitingText(61s, 150s), "Waiting for another deployment into this folder to finish\n\nwaiting 1:01 of 2:30");
  EXPECT_EQ(waitingText(11min, 10min + 59s),
            "Waiting for another deployment into this folder to finish\n\nwaiting 11:00 of 10:59");
}

TEST_F(ProgressTest, TheWaitingPopUpShowsItsTimesAndItsButtonOverTheMainScreen) {
  ASSERT_TRUE(gui->deployer.setEdition("unicode").ok());
  // Assigned directly rather than through setTargetPath; updateGUI then redraws the summary from
  // the record.
  gui->deployer.targetPath = "/srv/app";  // shown as the record holds it; nothing is copied here
  gui->summary->updateGUI();
  settle();
  ManualClock time;
  DeployProgressReporter report(*gui, time.clock());
  report(waitingFor(target));
  // 12.5 s is well past the frame interval, so the second report redraws the pop-up and shows
  // 0:12, the seconds cut down.
  time.now += 12500ms;
  report(waitingFor(target));

  // The dialog's rules: a third of the width inside (26), the text wrapped at words and centred,
  // a blank line, the button; 30 by 11 in the middle of 80 by 25.
  // The pop-up covers the bottom line of the top rows.
  const std::vector<std::string> expected = joinedRows({topRowsAt80x25.begin(), topRowsAt80x25.end() - 1}, {
      "└────────────────────────┌─────────Deploying──────────┐────────────────────────┘",
      "┌CUSTOMIZE───────────────│                            │────────────────────────┐",
      "│                        │    Waiting for another     │                        │",
      "│   Edition              │   deployment into this     │                        │",
      "│                        │      folder to finish      │                        │",
      "│     Target Path        │                            │                        │",
      "│                        │    waiting 0:12 of 2:00    │                        │",
      "│                        │                            │                        │",
      "│                        │        Stop waiting        │                        │",
      "│                        │                            │                        │",
      "│                        └────────────────────────────┘                        │",
      "│                            ││                                                │",
      "└────────────────────────────┘└────────────────────────────────────────────────┘",
      "┌──────────────────────────────────────────────────────────────────────────────┐",
      "│                                                                              │",
      "│   Deploy     Automate     Help     Log     Quit                              │",
      "│                                                                              │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
  });

  for (int y = 0; y < 25; ++y) EXPECT_EQ(row(y), expected[static_cast<std::size_t>(y)]) << "row " << y;
  // The button has the focus (white, black label), on the dialog's blue.
  EXPECT_EQ(screen.styleAt(34, 15).background, tui::colors::White);
  EXPECT_EQ(screen.styleAt(34, 15).foreground, tui::colors::Black);
  EXPECT_EQ(screen.styleAt(30, 13).background, tui::colors::Blue);
  EXPECT_EQ(front(), progressPageName);
  // Nothing was pressed, so the wait is not stopped.
  EXPECT_FALSE(report.stopWaiting());
}

// Each case builds a fresh clock and reporter. Events in before are queued ahead of the first
// report; events in after come once the pop-up is drawn. The report 100 ms later reads them, so a
// stop is seen there. Column 40 on row 15 is on the button and column 28 is beside it. Neither the
// pasted carriage return and escape nor keys typed ahead stop the wait, and no case may leave
// events pending.
TEST_F(ProgressTest, TheButtonOrEscapeStopsTheWaitButNotWhatWasTypedBeforeThePopUpShowed) {
  struct Case {
    const char* name;
    std::function<void(tui::SimulationScreen&)> before;  // typed before the pop-up was drawn
    std::function<void(tui::SimulationScreen&)> after;   // once it shows
    bool stops;
  };
  const std::vector<Case> cases = {
      {"Escape", {}, [](tui::SimulationScreen& s) { s.injectKey(Key::Escape); }, true},
      {"Enter on the button", {}, [](tui::SimulationScreen& s) { s.injectKey(Key::Enter); }, true},
      {"a click on the button", {}, [](tui::SimulationScreen& s) { s.injectClick(40, 15); }, true},
      {"a click beside the button", {}, [](tui::SimulationScreen& s) { s.injectClick(28, 15); }, false},
      {"a paste", {}, [](tui::SimulationScreen& s) { s.injectPaste("\r\x1b"); }, false},
      {"Enter and Escape typed ahead", [](tui::SimulationScreen& s) {
         s.injectKey(Key::Enter);
         s.injectKey(Key::Escape);
       }, {}, false},
  };
  for (const Case& c : cases) {
    ManualClock time;
    DeployProgressReporter report(*gui, time.clock());
    if (c.before) c.before(screen);
    report(waitingFor(target));
    if (c.after) c.after(screen);
    time.now += 100ms;
    report(waitingFor(target));
    EXPECT_EQ(report.stopWaiting(), c.stops) << c.name;
    EXPECT_EQ(screen.pendingEvents(), 0u) << c.name;
    // Closing the progress page and settling returns the screen to "main" for the next case.
    gui->closePage(progressPageName);
    settle();
  }
}

// The interface's screen, but input that the test queues for later arrives only once the screen
// shows a given text: as a user answers what they see, never before it is drawn.
class AnsweringScreen final : public tui::Screen {
 public:
  // Keeps a reference only, so the inner screen must outlive this one.
  explicit AnsweringScreen(tui::SimulationScreen& inner) : inner_(inner) {}
  // Answers are kept in the order queued; each waits for its own text to appear on the screen.
  void answerWhenShown(std::string text, tui::Event event) { answers_.push_back({std::move(text), std::move(event)}); }

  base::Error open() override { return inner_.open(); }
  void close() override { inner_.close(); }
  tui::Size size() const override { return inner_.size(); }
  void writeCells(int x, int y, std::span<const tui::Cell> cells) override { inner_.writeCells(x, y, cells); }
  void setCursor(std::optional<tui::Point> position) override { inner_.setCursor(position); }
  void flush() override { inner_.flush(); }
  void clearAll() override { inner_.clearAll(); }
  void setMouseReporting(bool on) override { inner_.setMouseReporting(on); }
  void discardInput() override { inner_.discardInput(); }
  // Before each wait, queued answers are moved to the inner screen while the front answer's text
  // is on screen. The loop stops at the first answer whose text is not shown, so a later answer
  // never overtakes an earlier one. The wait itself is then left to the inner screen.
  tui::WaitResult waitEvent(std::optional<tui::SteadyClock::time_point> deadline) override {
    while (!answers_.empty() && inner_.text().find(answers_.front().first) != std::string::npos) {
      inner_.injectEvent(std::move(answers_.front().second));
      answers_.pop_front();
    }
    return inner_.waitEvent(deadline);
  }

 private:
  tui::SimulationScreen& inner_;
  std::deque<std::pair<std::string, tui::Event>> answers_;
};

// Holds an exclusive lock on the target from this process, so the deployment has to wait. It also
// rebuilds the interface on the answering screen, so queued answers arrive only once the waiting
// pop-up is drawn.
class WaitTest : public ProgressTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows mutex is re-entrant for the thread that holds it: only another process "
                    "can hold the target here (the interface's screens under Wine)";
#endif
    ProgressTest::SetUp();
    // Another run holds the target: this process's own lock excludes the deployment's as another
    // process's would.
    held = platform::systemFileSystem().openPath(target.string());
    // The walk must find every part of the target; its last folder is the target itself, and that
    // is the one locked.
    ASSERT_TRUE(held.error.ok() && held.missing.empty()) << held.error.message();
    lock = platform::systemFileSystem().lock(held.folders.back(), platform::LockKind::Exclusive);
    ASSERT_TRUE(lock.error.ok() && !lock.busy) << lock.error.message();
    // The fixture's interface is dropped before a new one is made on answering, so all input
    // passes through AnsweringScreen.
    gui.reset();
    GuiServices services;
    services.programArgument = invokedAs;
    NewGUIResult made = NewGUI(answering, std::move(services));
    ASSERT_TRUE(made.error.ok()) << made.error.message();
    gui = std::move(made.gui);
    gui->show();
    makeRecordComplete();
    settle();
  }
  void TearDown() override {
    // Unlocks only if the lock was taken, so a SetUp that stopped earlier is still torn down; the
    // lock is released before the folders are closed.
    if (lock.handle.open()) platform::systemFileSystem().unlock(lock.handle);
    for (platform::Folder& folder : held.folders) platform::systemFileSystem().closeFolder(folder);
    ProgressTest::TearDown();
  }

  // Wraps the fixture's screen, which is already built when this member is initialized.
  AnsweringScreen answering{screen};
  platform::Walked held;
  platform::FolderLock lock;
};

// Runs twice on the same interface: once with Escape, once with a press and a release at column
// 40, row 15. The answers are queued before Deploy and arrive only once "Stop waiting" is drawn.
// Each run must leave the screen, the pages and the focus as before, with nothing copied and no
// log written.
TEST_F(WaitTest, StoppingTheWaitBringsTheMainScreenBackAsItWasWithNothingDeployedOrLogged) {
  for (const bool byClick : {false, true}) {
    SCOPED_TRACE(byClick ? "the button clicked" : "Escape");
    const std::string before = screen.text();
    const std::vector<std::string> pagesBefore = gui->pages->pageNames();
    confirmDeploy(*gui);
    settle();
    if (byClick) {
      answering.answerWhenShown("Stop waiting", tui::MouseEvent{{40, 15}, tui::MouseButton::Left, tui::MouseAction::Press});
      answering.answerWhenShown("Stop waiting", tui::MouseEvent{{40, 15}, tui::MouseButton::Left, tui::MouseAction::Release});
    } else {
      answering.answerWhenShown("Stop waiting", tui::KeyEvent::of(Key::Escape));
    }
    press(Key::Enter);  // "Deploy"

    EXPECT_FALSE(gui->app.stopped());
    EXPECT_EQ(screen.text(), before);
    EXPECT_EQ(gui->pages->pageNames(), pagesBefore);
    EXPECT_EQ(front(), "main");
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_FALSE(fs::exists(tool / deploymentLogName));
    EXPECT_EQ(gui->outcomeLine(), transaction::waitStoppedText);
    EXPECT_EQ(focused(), options().element(0)) << "the focus is back in the options panel";
  }
}

TEST_F(WaitTest, AWaitThatGivesUpShowsTheHeldFolderAndWhatToDo) {
  // A 300 ms limit lets the wait give up on its own while the lock is held; the two-minute limit
  // is set back afterwards. The outcome reports 0 s because whole seconds are cut down.
  setLockWait(300ms);
  confirmDeploy(*gui);
  settle();
  press(Key::Enter);  // "Deploy"; the wait ends by itself
  setLockWait(std::chrono::minutes(2));

  EXPECT_EQ(front(), "errorMessage");
  // Both sides go through squeezed before the comparison, so the wrapped dialog text is compared
  // in the same form as the expected sentence.
  EXPECT_EQ(squeezed(wordsOn("errorMessage")),
            squeezed("OOPS! The deployment failed; the target is as it was. Folder: " + target.string() +
                     " Cause: another deployment into this folder is still running Try again when it has finished. OK"));
  EXPECT_EQ(gui->outcomeLine(), "deployment failed: another deployment into " + target.string() +
                                    " is still running; gave up waiting after 0 s; the target is as it was");
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace
}  // namespace kvn::testing
