#include "platform/stop_signals_windows.h"

#include <atomic>
#include <thread>

#include "platform/stop_request.h"

namespace platform {

namespace {

// The status a console process gets when Ctrl+C ends it.
constexpr UINT endedByControlC = 0xC000013AU;

// Whether a StopSignals is alive. The handler can be reached while none is: called directly, or
// by a system thread that raced the handler's removal.
std::atomic<bool> listening{false};

std::atomic<windows::ConsoleRestorer> consoleRestorer{nullptr};

// Signalled when the main thread leaves the copy without ending the process, so a close handler
// waiting for the undo returns at once. Made once and never closed: a handler may still wait on it.
HANDLE leftCopy() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Event numbers start at 0 (CTRL_C_EVENT), which must not read as "no request".
void requestStopFor(DWORD event) { requestStop(static_cast<int>(event) + 1); }

// For an event after which Windows ends the process: the main thread undoes the copy and ends the
// process itself (ExitProcess ends this thread with it), or leaves the copy; either way within the
// time Windows gives, or this stops waiting.
void stopAndWaitForUndo(DWORD event) {
  requestStopFor(event);
  WaitForSingleObject(leftCopy(), windows::kEndingEventWaitMs);
}

// Log-off and shut-down reach a process that loads user32.dll (this one does, for the clipboard)
// as messages to its top-level windows, not as control events. While the copy runs, a hidden
// window on a thread of its own takes them.
LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the copy is undone once the session really ends, not when it might
    case WM_ENDSESSION:
      if (wParam != 0 && listening.load()) {
        stopAndWaitForUndo((lParam & ENDSESSION_LOGOFF) != 0 ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

class SessionEndWindow {
 public:
  void start() {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready_ == nullptr) return;
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    WaitForSingleObject(ready_, INFINITE);
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
    CloseHandle(ready_);
    ready_ = nullptr;
    window_ = nullptr;
  }

 private:
  void run() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    static constexpr wchar_t className[] = L"KvnSessionEnd";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = onSessionMessage;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);  // fails harmlessly when an earlier copy registered it
    // A top-level window (not message-only: those get no session messages), never shown.
    window_ = CreateWindowExW(0, className, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    SetEvent(ready_);
    if (window_ == nullptr) return;  // no window station (a service, Wine without a display)
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  std::thread thread_;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;  // written by the window's thread before ready_ is set
};

SessionEndWindow sessionEndWindow;

}  // namespace

namespace windows {

BOOL WINAPI onConsoleControl(DWORD event) noexcept {
  if (!listening.load()) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestStopFor(event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopAndWaitForUndo(event);
      return FALSE;
    default:
      return FALSE;
  }
}

void setConsoleRestorer(ConsoleRestorer restorer) noexcept { consoleRestorer.store(restorer); }

}  // namespace windows

StopSignals::StopSignals() {
  clearStopRequest();
  ResetEvent(leftCopy());
  listening.store(true);
  installed_ = SetConsoleCtrlHandler(windows::onConsoleControl, TRUE) != 0;
  sessionEndWindow.start();
}

StopSignals::~StopSignals() { restore(); }

void StopSignals::restore() {
  listening.store(false);
  SetEvent(leftCopy());  // a close handler still waiting returns: there is nothing more to undo
  if (installed_) SetConsoleCtrlHandler(windows::onConsoleControl, FALSE);
  installed_ = false;
  sessionEndWindow.stop();
}

void StopSignals::endProcessIfStopped() {
  if (stopReason() == 0) return;
  // The handlers stay until the end: a second Ctrl+C is taken and changes nothing, and a close
  // handler still waiting ends with the process.
  if (const windows::ConsoleRestorer giveBack = consoleRestorer.load()) giveBack();
  windows::restoreConsoleCodePages();
  ExitProcess(endedByControlC);
}

}  // namespace platform
