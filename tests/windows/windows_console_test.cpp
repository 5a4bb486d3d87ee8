// The console screen where the tests run: under ctest there is no console, and the screen must
// say so as a value, leave nothing switched, and stay safe to close. Its input reader and its
// part in ending a process a stop request ended need no console.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "tui/screens/held_output.h"
#include "tui/screens/windows_console.h"
#include "tui/screens/windows_console_input.h"
#include "tui/screens/windows_console_restore.h"

namespace {

TEST(WindowsConsoleScreen, RefusesWithoutAConsoleAndChangesNothing) {
  HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    CloseHandle(console);
    GTEST_SKIP() << "this test run has a console";
  }
  const UINT inputCodePage = GetConsoleCP();
  const UINT outputCodePage = GetConsoleOutputCP();

  tui::WindowsConsoleScreen screen;
  const base::Error error = screen.open();
  ASSERT_TRUE(error.failed());
  EXPECT_EQ(error.message(), "the process has no console");
  EXPECT_EQ(GetConsoleCP(), inputCodePage);
  EXPECT_EQ(GetConsoleOutputCP(), outputCodePage);
  screen.close();
  screen.close();
  EXPECT_TRUE(screen.open().failed()) << "a second attempt fails the same way";
}

INPUT_RECORD keyRecord(bool down, WORD virtualKey, wchar_t character, DWORD controlKeys = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlKeys;
  return record;
}

// With processed input off the console raises no event for Ctrl+C: it is a key record, as here.
// A stop request outlives the StopSignals that took it; none is left for the next test.
class ConsoleReader : public testing::Test {
 protected:
  void TearDown() override { platform::clearStopRequest(); }
};

TEST_F(ConsoleReader, CtrlCReadAsAKeyDuringACopyRequestsTheStop) {
  const tui::Event a = tui::KeyEvent::character('a');
  const tui::Event ctrlC = tui::KeyEvent::ctrl('c');
  struct Row {
    const char* name;
    std::vector<INPUT_RECORD> records;
    bool stops;
    std::vector<tui::Event> events;
  } rows[] = {
      {"Ctrl+C", {keyRecord(true, 'C', 3, LEFT_CTRL_PRESSED), keyRecord(false, 'C', 3, LEFT_CTRL_PRESSED)}, true, {ctrlC}},
      {"Ctrl+C with the right Ctrl", {keyRecord(true, 'C', 3, RIGHT_CTRL_PRESSED)}, true, {ctrlC}},
      {"Ctrl+Break read as a key", {keyRecord(true, VK_CANCEL, 3, LEFT_CTRL_PRESSED)}, true, {ctrlC}},
      {"Ctrl+C amid other keys, which still arrive",
       {keyRecord(true, 'A', 'a'), keyRecord(true, 'C', 3, LEFT_CTRL_PRESSED), keyRecord(true, 'A', 'a')},
       true,
       {a, ctrlC, a}},
      {"the release alone", {keyRecord(false, 'C', 3, LEFT_CTRL_PRESSED)}, false, {}},
      {"c", {keyRecord(true, 'C', 'c')}, false, {tui::KeyEvent::character('c')}},
      {"Ctrl+V", {keyRecord(true, 'V', 0x16, LEFT_CTRL_PRESSED)}, false, {tui::KeyEvent::ctrl('v')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::StopSignals stopSignals;  // a copy is running
    tui::ConsoleRecordReader reader;
    std::vector<tui::Event> events;
    EXPECT_FALSE(reader.read(row.records, tui::Point{0, 0}, events).has_value());
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(platform::stopReason(), row.stops ? static_cast<int>(CTRL_C_EVENT) + 1 : 0);
  }
}

TEST_F(ConsoleReader, OutsideACopyCtrlCIsOnlyAKey) {
  platform::clearStopRequest();
  tui::ConsoleRecordReader reader;
  std::vector<tui::Event> events;
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = COORD{100, 40};
  const INPUT_RECORD records[] = {keyRecord(true, 'C', 3, LEFT_CTRL_PRESSED), resize};
  const std::optional<COORD> buffer = reader.read(records, tui::Point{0, 0}, events);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(buffer->X, 100);
  EXPECT_EQ(buffer->Y, 40);
  EXPECT_EQ(events, std::vector<tui::Event>{tui::KeyEvent::ctrl('c')});
  EXPECT_EQ(platform::stopReason(), 0);
}

// A stop request ends the process from inside the interface: the screen's restore runs first and
// the error output held while the screen was up reaches standard error, then the process ends as
// an interrupted console program. (Without a console the restore steps themselves have nothing to
// act on; the run under Wine in tmux shows the console given back.)
void endAStoppedCopyWhileTheScreenHoldsErrorOutput() {
  tui::windows::ConsoleRestore::installHandlers([] {});
  tui::holdErrorOutput();
  tui::printAfterRestore("deployment stopped, the target is as it was\n");
  platform::StopSignals stopSignals;
  platform::requestStop(static_cast<int>(CTRL_C_EVENT) + 1);
  stopSignals.endProcessIfStopped();
}

TEST(WindowsConsoleRestoreDeathTest, AStopRequestEndsTheProcessAfterTheHeldErrorOutput) {
  EXPECT_EXIT(endAStoppedCopyWhileTheScreenHoldsErrorOutput(), testing::ExitedWithCode(static_cast<int>(0xC000013A)),
              "^deployment stopped, the target is as it was\n$");
}

}  // namespace
