#include "tui/screens/windows_console_restore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/stop_signals_windows.h"
#include "tui/screens/held_output.h"

namespace tui::windows {
namespace {

enum class StepKind { Write, Mode, CodePages, Cursor, FlushInput, ActiveBuffer };

struct Step {
  StepKind kind = StepKind::Mode;
  HANDLE handle = nullptr;
  DWORD mode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  char bytes[32] = {};  // ASCII escape sequences only
  DWORD length = 0;
};

constexpr int kCapacity = 16;
Step steps[kCapacity];
std::atomic<int> stepCount{0};

bool handlersInstalled = false;
std::terminate_handler previousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
std::atomic<void (*)()> interruptCallback{nullptr};
std::atomic<bool> interruptPending{false};

bool push(const Step& step) {
  const int index = stepCount.load();
  if (index >= kCapacity) return false;
  steps[index] = step;
  stepCount.store(index + 1);  // published only once complete
  return true;
}

void writeToStandardError(const char* data, std::size_t size) noexcept {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), data, static_cast<DWORD>(size), &written, nullptr);
}

// The control handler runs on a thread of its own: while the main thread is changing the held
// text it waits a little for it to finish (the main thread never waits for long), then gives up.
void printHeldErrorOutput() noexcept {
  for (int attempt = 0; attempt < 100 && !writeHeldErrorOutput(writeToStandardError); ++attempt) Sleep(1);
}

BOOL WINAPI onControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    void (*interrupt)() = interruptCallback.load();
    // The first press asks the application to stop; a second one, unanswered, means it hangs.
    if (interrupt != nullptr && !interruptPending.exchange(true)) {
      interrupt();
      return TRUE;
    }
  }
  // Closing the window, log-off, shut-down, or a hung application: the process ends after this.
  ConsoleRestore::runAll();
  printHeldErrorOutput();
  return FALSE;
}

// Before a stop request ends the process, on the main thread.
void restoreBeforeStopExit() noexcept {
  ConsoleRestore::runAll();
  printHeldErrorOutput();
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
  ConsoleRestore::runAll();
  printHeldErrorOutput();
  return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void onTerminate() {
  ConsoleRestore::runAll();
  releaseErrorOutput();
  if (previousTerminate) previousTerminate();  // prints what was thrown, then aborts
  std::abort();
}

}  // namespace

bool ConsoleRestore::pushWrite(HANDLE output, std::string_view bytes) {
  Step step;
  if (bytes.size() > sizeof(step.bytes)) return false;
  step.kind = StepKind::Write;
  step.handle = output;
  if (!bytes.empty()) std::memcpy(step.bytes, bytes.data(), bytes.size());
  step.length = static_cast<DWORD>(bytes.size());
  return push(step);
}

bool ConsoleRestore::pushMode(HANDLE console, DWORD mode) {
  Step step;
  step.kind = StepKind::Mode;
  step.handle = console;
  step.mode = mode;
  return push(step);
}

bool ConsoleRestore::pushActiveBuffer(HANDLE output) {
  Step step;
  step.kind = StepKind::ActiveBuffer;
  step.handle = output;
  return push(step);
}

bool ConsoleRestore::pushCodePages(UINT input, UINT output) {
  Step step;
  step.kind = StepKind::CodePages;
  step.inputCodePage = input;
  step.outputCodePage = output;
  return push(step);
}

bool ConsoleRestore::pushCursor(HANDLE output, const CONSOLE_CURSOR_INFO& cursor) {
  Step step;
  step.kind = StepKind::Cursor;
  step.handle = output;
  step.cursor = cursor;
  return push(step);
}

bool ConsoleRestore::pushInputFlush(HANDLE input) {
  Step step;
  step.kind = StepKind::FlushInput;
  step.handle = input;
  return push(step);
}

void ConsoleRestore::runAll() noexcept {
  int count = stepCount.load();
  while (count > 0) {
    // Claim the top step; a control handler running during a normal close must not run it twice.
    if (!stepCount.compare_exchange_weak(count, count - 1)) continue;
    const Step& step = steps[count - 1];
    switch (step.kind) {
      case StepKind::Mode:
        SetConsoleMode(step.handle, step.mode);
        break;
      case StepKind::FlushInput:
        FlushConsoleInputBuffer(step.handle);
        break;
      case StepKind::CodePages:
        if (step.inputCodePage != 0) SetConsoleCP(step.inputCodePage);
        if (step.outputCodePage != 0) SetConsoleOutputCP(step.outputCodePage);
        break;
      case StepKind::Cursor:
        SetConsoleCursorInfo(step.handle, &step.cursor);
        break;
      case StepKind::ActiveBuffer:
        SetConsoleActiveScreenBuffer(step.handle);
        break;
      case StepKind::Write: {
        DWORD written = 0;
        WriteConsoleA(step.handle, step.bytes, step.length, &written, nullptr);
        break;
      }
    }
    count = stepCount.load();
  }
}

void ConsoleRestore::installHandlers(void (*interrupt)()) {
  interruptCallback.store(interrupt);
  interruptPending.store(false);
  if (handlersInstalled) return;
  platform::windows::setConsoleRestorer(restoreBeforeStopExit);
  SetConsoleCtrlHandler(onControl, TRUE);
  previousFilter = SetUnhandledExceptionFilter(onCrash);
  previousTerminate = std::set_terminate(onTerminate);
  handlersInstalled = true;
}

void ConsoleRestore::uninstallHandlers() {
  interruptCallback.store(nullptr);
  if (!handlersInstalled) return;
  platform::windows::setConsoleRestorer(nullptr);
  SetConsoleCtrlHandler(onControl, FALSE);
  SetUnhandledExceptionFilter(previousFilter);
  std::set_terminate(previousTerminate);
  previousTerminate = nullptr;
  previousFilter = nullptr;
  handlersInstalled = false;
}

}  // namespace tui::windows
