#include "tui/screens/terminal_restore.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iterator>

#include "tui/screens/held_output.h"

namespace tui::posix {
namespace {

struct Bytes {
  char data[96] = {};
  std::size_t length = 0;
};

struct Step {
  bool restoresModes = false;
  int fd = -1;
  Bytes undo;
  Bytes redo;
  termios savedModes{};
  termios activeModes{};
};

constexpr int kCapacity = 16;
Step steps[kCapacity];
std::atomic<int> stepCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal path needs a lock-free counter");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[std::size(kSignals)];
bool handlersInstalled = false;
std::terminate_handler previousTerminate = nullptr;

bool push(const Step& step) {
  const int index = stepCount.load();
  if (index >= kCapacity) return false;
  steps[index] = step;
  stepCount.store(index + 1);  // published only once complete
  return true;
}

// A stack of its own for the handlers, so a stack overflow (SIGSEGV) can still restore.
alignas(16) char alternateStack[64 * 1024];

void writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) {  // a write that takes nothing would be tried for ever
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool copyBytes(Bytes& into, std::string_view bytes) {
  if (bytes.size() > sizeof(into.data)) return false;
  if (!bytes.empty()) std::memcpy(into.data, bytes.data(), bytes.size());  // an empty view may hold no pointer
  into.length = bytes.size();
  return true;
}

void setModes(int fd, const termios& modes) noexcept {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

void undo(const Step& step) noexcept {
  if (step.restoresModes) {
    setModes(step.fd, step.savedModes);
    tcflush(step.fd, TCIFLUSH);  // typeahead meant for the program is not the shell's
  } else {
    writeAll(step.fd, step.undo.data, step.undo.length);
  }
}

void redo(const Step& step) noexcept {
  if (step.restoresModes) {
    setModes(step.fd, step.activeModes);
  } else {
    writeAll(step.fd, step.redo.data, step.redo.length);
  }
}

void onFatalSignal(int signal) {
  const int savedErrno = errno;
  TerminalRestore::runAll();
  writeHeldErrorOutput([](const char* data, std::size_t size) noexcept { writeAll(STDERR_FILENO, data, size); });
  // Die of the same signal with the default action: it is delivered once this handler returns
  // (the signal is blocked while the handler runs), or the faulting instruction runs again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  errno = savedErrno;
}

[[noreturn]] void onTerminate() {
  TerminalRestore::runAll();
  releaseErrorOutput();
  if (previousTerminate) previousTerminate();  // prints what was thrown, then aborts
  std::abort();
}

}  // namespace

bool TerminalRestore::pushWrite(int fd, std::string_view undoBytes, std::string_view redoBytes) {
  Step step;
  step.fd = fd;
  if (!copyBytes(step.undo, undoBytes) || !copyBytes(step.redo, redoBytes)) return false;
  return push(step);
}

bool TerminalRestore::pushTerminalModes(int fd, const termios& saved, const termios& active) {
  Step step;
  step.restoresModes = true;
  step.fd = fd;
  step.savedModes = saved;
  step.activeModes = active;
  return push(step);
}

void TerminalRestore::runAll() noexcept {
  int count = stepCount.load();
  while (count > 0) {
    // Claim the top step; a signal arriving during a normal close must not run it twice.
    if (!stepCount.compare_exchange_weak(count, count - 1)) continue;
    undo(steps[count - 1]);
    count = stepCount.load();
  }
}

void TerminalRestore::suspendAll() noexcept {
  for (int index = stepCount.load(); index > 0; --index) undo(steps[index - 1]);
}

void TerminalRestore::resumeAll() noexcept {
  const int count = stepCount.load();
  for (int index = 0; index < count; ++index) redo(steps[index]);
}

int TerminalRestore::size() noexcept { return stepCount.load(); }

void TerminalRestore::installHandlers() {
  if (handlersInstalled) return;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof(alternateStack);
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigfillset(&action.sa_mask);  // nothing interrupts the restore
  action.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previousActions[i]);
  previousTerminate = std::set_terminate(onTerminate);
  handlersInstalled = true;
}

void TerminalRestore::uninstallHandlers() {
  if (!handlersInstalled) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
  std::set_terminate(previousTerminate);
  previousTerminate = nullptr;
  handlersInstalled = false;
}

}  // namespace tui::posix
