// The console screen where the tests run: under ctest there is no console, and the screen must
// say so as a value, leave nothing switched, and stay safe to close.

#include <windows.h>

#include <gtest/gtest.h>

#include "tui/screens/windows_console.h"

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

}  // namespace
