#include <windows.h>

#include "platform/stop_request.h"

namespace platform {

namespace {

// The status a console process gets when Ctrl+C ends it.
constexpr UINT endedByControlC = 0xC000013AU;

BOOL WINAPI onControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // others: the next handler
  requestStop(static_cast<int>(event) + 1);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  clearStopRequest();
  installed_ = SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
}

StopSignals::~StopSignals() { restore(); }

void StopSignals::restore() {
  if (installed_) SetConsoleCtrlHandler(onControlEvent, FALSE);
  installed_ = false;
}

void StopSignals::endProcessIfStopped() {
  if (stopReason() == 0) return;
  restore();
  ExitProcess(endedByControlC);
}

}  // namespace platform
