/*
 * While a StopSignals is alive, SIGINT, SIGTERM and SIGHUP only record a stop request. The
 * previous action of each signal is saved first, and a signal whose previous action was to ignore
 * it is left alone. restore puts back only the actions that were actually replaced.
 * endProcessIfStopped restores them and raises the recorded signal again.
 */
#include <signal.h>

#include <array>

#include "platform/stop_request.h"

namespace platform {

namespace {

constexpr std::array<int, 3> stopSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, 3> previousActions{};
// Marks which signals got our handler, so that restore leaves the others untouched.
std::array<bool, 3> replaced{};

void onStopSignal(int signal) { requestStop(signal); }

}  // namespace

StopSignals::StopSignals() {
  clearStopRequest();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupted, so the copy's reads and writes do not
  // fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < stopSignals.size(); ++i) {
    replaced[i] = false;
    if (::sigaction(stopSignals[i], nullptr, &previousActions[i]) != 0) continue;
    if (previousActions[i].sa_handler == SIG_IGN) continue;  // ignored on purpose by whoever started us
    replaced[i] = ::sigaction(stopSignals[i], &action, nullptr) == 0;
  }
  installed_ = true;
}

StopSignals::~StopSignals() { restore(); }

void StopSignals::restore() {
  if (!installed_) return;
  for (std::size_t i = 0; i < stopSignals.size(); ++i) {
    if (replaced[i]) ::sigaction(stopSignals[i], &previousActions[i], nullptr);
  }
  installed_ = false;
}

void StopSignals::endProcessIfStopped() {
  const int signal = stopReason();
  // A value of 0 means no request. A negative value comes from requestStop(0) and is not a signal
  // that could be raised.
  if (signal <= 0) return;
  restore();
  // The previous handler (the terminal's restore, or the default action) now ends the process.
  ::raise(signal);
  // If the previous handler returned without ending the process, the default action is set and the
  // signal is raised again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace platform
