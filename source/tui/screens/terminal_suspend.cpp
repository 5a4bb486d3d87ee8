#include "tui/screens/terminal_suspend.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "tui/screens/terminal_restore.h"

namespace tui::posix {
namespace {

volatile sig_atomic_t terminal = -1;
volatile sig_atomic_t wake = -1;
std::atomic<bool> resumed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal path needs a lock-free flag");

struct sigaction previousStop;
struct sigaction previousContinue;
bool installed = false;

void onStop(int);

struct sigaction stopAction() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigfillset(&action.sa_mask);  // SIGCONT included: it is answered once this handler is done
  action.sa_flags = SA_RESTART;
  return action;
}

bool inForeground() noexcept { return terminal >= 0 && tcgetpgrp(terminal) == getpgrp(); }

void takeTerminalBack() noexcept {
  if (!inForeground()) return;  // a background job must not touch the shell's terminal
  TerminalRestore::resumeAll();
  resumed.store(true);
  if (wake >= 0) {
    const char byte = 'c';
    [[maybe_unused]] const ssize_t ignored = ::write(wake, &byte, 1);  // a full pipe already wakes
  }
}

void onStop(int) {
  const int savedErrno = errno;
  TerminalRestore::suspendAll();
  // Stop with the default action; execution goes on here once the process is continued.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGTSTP, &fallback, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const struct sigaction again = stopAction();
  sigaction(SIGTSTP, &again, nullptr);
  // Continued: the SIGCONT handler runs when this one returns. When no SIGCONT is waiting, the
  // stop was discarded (an orphaned process group) and the terminal is taken back at once.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) takeTerminalBack();
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  takeTerminalBack();
  errno = savedErrno;
}

}  // namespace

void installSuspendHandlers(int terminalFd, int wakeFd) {
  terminal = terminalFd;
  wake = wakeFd;
  resumed.store(false);
  if (installed) return;
  const struct sigaction stop = stopAction();
  sigaction(SIGTSTP, &stop, &previousStop);
  struct sigaction resume {};
  resume.sa_handler = onContinue;
  sigfillset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, &previousContinue);
  installed = true;
}

void uninstallSuspendHandlers() {
  if (!installed) return;
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
  terminal = -1;
  wake = -1;
  installed = false;
}

bool takeResumed() noexcept { return resumed.exchange(false); }

}  // namespace tui::posix
