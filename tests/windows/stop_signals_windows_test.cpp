// The console control events during a copy, with the test standing in for the system: it calls the
// control handler on a thread of its own, as Windows does. Under Wine no such event reaches a
// process whose terminal goes away, so this is where closing the console, log-off and shut-down
// are shown.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/stop_request.h"
#include "platform/stop_signals_windows.h"
#include "temp_folder_windows.h"
#include "transaction/tree_copy.h"

namespace {

using kvn_test::TempFolder;
using platform::windows::onConsoleControl;

struct ControlEvent {
  const char* name;
  DWORD event;
  BOOL handled;  // what the handler answers: TRUE ends the handler chain
};

constexpr ControlEvent kEvents[] = {
    {"Ctrl+C", CTRL_C_EVENT, TRUE},
    {"Ctrl+Break", CTRL_BREAK_EVENT, TRUE},
    // Windows ends the process once the handlers return, so these wait for the undo and then let
    // the next handler (the console screen's restore) run.
    {"closing the console", CTRL_CLOSE_EVENT, FALSE},
    {"log-off", CTRL_LOGOFF_EVENT, FALSE},
    {"shut-down", CTRL_SHUTDOWN_EVENT, FALSE},
};

// A payload with a file large enough to be copied in several steps, over a target that holds older
// versions of two of its files and a file of its own.
void makeDeployment(const TempFolder& folder) {
  folder.makeFolder("payload");
  folder.makeFolder("payload\\sub");
  folder.makeFolder("target");
  folder.writeFile("payload\\a.dll", "new a");
  folder.writeFile("payload\\big.bin", std::string(16 << 20, 'n'));
  folder.writeFile("payload\\sub\\n.txt", "new");
  folder.writeFile("target\\a.dll", "old a");
  folder.writeFile("target\\big.bin", "old big");
  folder.writeFile("target\\theirs.txt", "theirs");
}

void expectTargetAsItWas(const TempFolder& folder) {
  EXPECT_EQ(folder.readFile("target\\a.dll"), "old a");
  EXPECT_EQ(folder.readFile("target\\big.bin"), "old big");
  EXPECT_EQ(folder.readFile("target\\theirs.txt"), "theirs");
  EXPECT_EQ(folder.countEntries("target"), 3) << "a temporary file or a new folder was left behind";
}

// A stop request outlives the StopSignals that took it; one left set would stop the next test's copy.
class WindowsStopSignals : public testing::Test {
 protected:
  void TearDown() override { platform::clearStopRequest(); }
};

TEST_F(WindowsStopSignals, EachControlEventDuringACopyUndoesItBeforeTheHandlerLetsTheProcessEnd) {
  for (const ControlEvent& row : kEvents) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    makeDeployment(folder);
    std::atomic<bool> copyReturned{false};
    std::thread systemThread;
    BOOL answer = -1;
    bool undoneBeforeAnswer = false;
    {
      platform::StopSignals stopSignals;
      transaction::CopyOptions options;
      options.onProgress = [&](const transaction::CopyProgress& progress) {
        if (systemThread.joinable() || progress.currentFile.find("big.bin") == std::string::npos) return;
        systemThread = std::thread([&] {
          answer = onConsoleControl(row.event);
          undoneBeforeAnswer = copyReturned.load();
        });
        // The copy goes on only once the request is made, so it meets it at its next step.
        while (platform::stopReason() == 0) std::this_thread::yield();
      };
      const base::Error copied = transaction::copyTree(platform::systemFileSystem(), folder.at("payload"),
                                                       folder.at("target"), std::move(options));
      copyReturned = true;
      EXPECT_EQ(copied.message(), transaction::interruptedText);
      EXPECT_EQ(platform::stopReason(), static_cast<int>(row.event) + 1);
    }  // the main thread leaves the copy here, as a run that does not end the process would
    if (!systemThread.joinable()) {
      ADD_FAILURE() << "the copy never reached the large file";
      continue;
    }
    systemThread.join();
    EXPECT_EQ(answer, row.handled);
    if (!row.handled) {
      EXPECT_TRUE(undoneBeforeAnswer) << "the handler returned while the copy was still undoing";
    }
    expectTargetAsItWas(folder);
  }
}

TEST_F(WindowsStopSignals, WithoutStopSignalsNoEventIsTakenAndNothingIsRequested) {
  platform::clearStopRequest();
  for (const ControlEvent& row : kEvents) {
    EXPECT_EQ(onConsoleControl(row.event), FALSE) << row.name;
  }
  platform::interruptProcess();
  EXPECT_EQ(platform::stopReason(), 0);
}

// Ctrl+C read as a key by the interface during the copy reaches the same handling.
TEST_F(WindowsStopSignals, InterruptProcessRequestsTheStopAsCtrlCWould) {
  const platform::StopSignals stopSignals;
  platform::interruptProcess();
  EXPECT_EQ(platform::stopReason(), static_cast<int>(CTRL_C_EVENT) + 1);
}

// A main thread that never leaves the copy (it hangs) must not hold the handler past the time
// Windows gives it, or the console's own clean-up would be cut off as well.
TEST_F(WindowsStopSignals, ACloseHandlerStopsWaitingForAnUndoThatNeverComes) {
  const platform::StopSignals stopSignals;
  BOOL answer = -1;
  std::thread systemThread([&] { answer = onConsoleControl(CTRL_CLOSE_EVENT); });
  systemThread.join();
  EXPECT_EQ(answer, FALSE);
  EXPECT_EQ(platform::stopReason(), static_cast<int>(CTRL_CLOSE_EVENT) + 1);
}

}  // namespace
