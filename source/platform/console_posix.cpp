#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/terminal_text.h"
#include "platform/console.h"
#include "platform/write_all_posix.h"

namespace platform {

void prepareConsole() {
  // A standard stream the caller closed (`>&-`) would be the number the next opened file gets, and
  // a message meant for the console would then land in a deployed file or the log: each closed one
  // is held by /dev/null instead.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (held >= 0 && held != stream) ::close(held);  // a lower one was free after all
    }
  }
  // A closed output (`... | true`) or a file-size limit must not end a deployment half done: the
  // write fails instead, the copy is undone and the failure is reported.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

// A failure is dropped: there is nowhere left to report a console that cannot be written.
void writeStandardOutput(std::string_view text) { posix::writeAll(STDOUT_FILENO, base::terminalSafeText(text)); }

void writeStandardError(std::string_view text) { posix::writeAll(STDERR_FILENO, base::terminalSafeText(text)); }

void writePrompt(std::string_view text) {
  writeStandardOutput(text);
  if (standardOutputIsTerminal() || !standardInputIsTerminal()) return;
  const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;
  posix::writeAll(terminal, base::terminalSafeText(text));
  ::close(terminal);
}

bool readConsoleLine() {
  // Byte by byte, so nothing past the line end is taken from input that others may read later.
  char byte = 0;
  while (true) {
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    if (byte == '\n') return true;
  }
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool interfaceTerminalAvailable() {
  if (standardInputIsTerminal() && standardOutputIsTerminal()) return true;
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  ::close(terminal);
  return true;
}

void interruptProcess() { std::raise(SIGINT); }

}  // namespace platform
