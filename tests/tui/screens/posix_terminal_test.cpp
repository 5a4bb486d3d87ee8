#include "tui/screens/posix_terminal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <thread>

#include "pseudo_terminal.h"
#include "tui/screens/held_output.h"
#include "tui/screens/terminal_restore.h"

namespace tui {
namespace {

using namespace std::chrono_literals;
using testing::PseudoTerminal;

#define REQUIRE_PSEUDO_TERMINAL(pty) \
  if (!(pty).ok()) GTEST_SKIP() << "no pseudo-terminal available here"

// Checks `needles` occur in `haystack` in this order.
void expectInOrder(const std::string& haystack, std::initializer_list<std::string> needles, const char* what) {
  std::size_t from = 0;
  for (const std::string& needle : needles) {
    const std::size_t at = haystack.find(needle, from);
    ASSERT_NE(at, std::string::npos) << what << ": missing or out of order: " << ::testing::PrintToString(needle)
                                     << " in " << ::testing::PrintToString(haystack);
    from = at + needle.size();
  }
}

Event nextEvent(PosixTerminalScreen& screen) {
  const WaitResult result = screen.waitEvent(SteadyClock::now() + 2s);
  EXPECT_EQ(result.kind, WaitResult::Kind::Event) << result.error.message();
  return result.event;
}

TEST(PosixTerminalScreen, RefusesWithoutHangingWhenNotATerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  PseudoTerminal pty;
  {
    PosixTerminalScreen screen(pipeFds[0], pipeFds[1]);
    EXPECT_EQ(screen.open(), base::Error::failure("standard input is not a terminal"));
  }
  if (pty.ok()) {
    PosixTerminalScreen screen(pty.terminal(), pipeFds[1]);
    EXPECT_EQ(screen.open(), base::Error::failure("standard output is not a terminal"));
  }
  EXPECT_EQ(posix::TerminalRestore::size(), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// A terminal that cannot move the cursor is refused before anything is switched or written:
// the modes stay, the terminal receives not one byte, and the message names TERM.
TEST(PosixTerminalScreen, RefusesATerminalThatCannotMoveTheCursorBeforeTouchingIt) {
  PseudoTerminal pty(80, 25);
  REQUIRE_PSEUDO_TERMINAL(pty);
  const char* saved = std::getenv("TERM");
  const std::string before = saved ? saved : "";
  termios modes{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &modes), 0);
  for (const char* term : {"dumb", "dumb-emacs-ansi"}) {
    SCOPED_TRACE(term);
    ::setenv("TERM", term, 1);
    PosixTerminalScreen screen(pty.terminal(), pty.terminal());
    EXPECT_EQ(screen.open(), base::Error::failure(std::string("the terminal named by TERM=") + term +
                                                  " cannot move the cursor"));
    EXPECT_EQ(pty.output(), "");
    termios after{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
    EXPECT_EQ(after.c_lflag, modes.c_lflag);
    EXPECT_EQ(posix::TerminalRestore::size(), 0);
  }
  ::setenv("TERM", "xterm-256color", 1);
  {
    PosixTerminalScreen screen(pty.terminal(), pty.terminal());
    EXPECT_TRUE(screen.open().ok());
  }
  pty.output();
  if (saved) {
    ::setenv("TERM", before.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
}

TEST(PosixTerminalScreen, TakesTheTerminalAndGivesItBackExactly) {
  PseudoTerminal pty(100, 30);
  REQUIRE_PSEUDO_TERMINAL(pty);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);

  PosixTerminalScreen screen(pty.terminal(), pty.terminal());
  screen.setMouseReporting(true);  // asked for before open: applied by open
  ASSERT_TRUE(screen.open().ok());
  EXPECT_EQ(screen.size(), (Size{100, 30}));

  termios raw{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  expectInOrder(pty.output(), {"\x1b[?1049h", "\x1b[?25l", "\x1b[?2004h", "\x1b[?1000h\x1b[?1002h\x1b[?1006h"},
                "switched on");

  const Cell cells[] = {Cell{"h", Style{}, 1}, Cell{"i", Style{}, 1}};
  screen.writeCells(2, 1, cells);
  screen.flush();
  expectInOrder(pty.output(), {"\x1b[?2026h", "\x1b[2;3H", "hi", "\x1b[?2026l"}, "frame");

  screen.close();
  expectInOrder(pty.output(),
                {"\x1b[?1006l\x1b[?1002l\x1b[?1000l", "\x1b[?2004l", "\x1b[?25h", "\x1b[0m", "\x1b[?1049l"},
                "switched off, last on first off");
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(posix::TerminalRestore::size(), 0);

  screen.close();  // twice is harmless and sends nothing
  EXPECT_EQ(pty.output(), "");
}

TEST(PosixTerminalScreen, ClipboardWriteGoesOutWithTheNextFlushWhileOpen) {
  PseudoTerminal pty;
  REQUIRE_PSEUDO_TERMINAL(pty);
  PosixTerminalScreen screen(pty.terminal(), pty.terminal());
  EXPECT_FALSE(screen.writeClipboard("before open")) << "nothing went out";
  ASSERT_TRUE(screen.open().ok());
  pty.output();
  EXPECT_TRUE(screen.writeClipboard("kvn -target \"C:\\App\"")) << "on its way to the terminal";
  const Cell cells[] = {Cell{"x", Style{}, 1}};
  screen.writeCells(0, 0, cells);
  screen.flush();
  const std::string sent = pty.output();
  expectInOrder(sent, {"x", "\x1b[?2026l", vt::clipboardSequence("kvn -target \"C:\\App\"")}, "frame, then clipboard");
  EXPECT_EQ(sent.find("\x1b]52", sent.find("\x1b]52") + 1), std::string::npos) << "sent once, nothing from before open";
  screen.close();
  pty.output();
  EXPECT_FALSE(screen.writeClipboard("after close"));
  screen.flush();
  EXPECT_EQ(pty.output(), "");
}

TEST(PosixTerminalScreen, DecodesInputAndHonoursDeadlines) {
  PseudoTerminal pty;
  REQUIRE_PSEUDO_TERMINAL(pty);
  PosixTerminalScreen screen(pty.terminal(), pty.terminal());
  ASSERT_TRUE(screen.open().ok());

  pty.type("\x1b[Ax\x1b[200~pasted\x1b[201~");
  EXPECT_EQ(nextEvent(screen), Event(KeyEvent::of(Key::Up)));
  EXPECT_EQ(nextEvent(screen), Event(KeyEvent::character(U'x')));
  EXPECT_EQ(nextEvent(screen), Event(PasteEvent{"pasted"}));

  // Nothing typed: the wait ends at the deadline.
  const auto start = SteadyClock::now();
  EXPECT_EQ(screen.waitEvent(start + 30ms).kind, WaitResult::Kind::Timeout);
  EXPECT_GE(SteadyClock::now() - start, 30ms);

  // A lone Escape arrives by itself, well before a long deadline.
  pty.type("\x1b");
  const auto pressed = SteadyClock::now();
  EXPECT_EQ(nextEvent(screen), Event(KeyEvent::of(Key::Escape)));
  EXPECT_LT(SteadyClock::now() - pressed, 1s);

  // F1 in two writes, the first half read at once, the second waiting when a busy program (one
  // that looks only after the Escape timeout has passed) reads again: still F1, not Escape O P.
  pty.type("\x1bO");
  EXPECT_EQ(screen.waitEvent(SteadyClock::now() + 10ms).kind, WaitResult::Kind::Timeout);
  std::this_thread::sleep_for(KeyDecoder::kMaximumEscapeTimeout + 10ms);
  pty.type("P");
  EXPECT_EQ(nextEvent(screen), Event(KeyEvent::of(Key::F1)));
  screen.close();
}

TEST(PosixTerminalScreen, ReportsAResizeAndAHangUp) {
  PseudoTerminal pty(80, 24);
  REQUIRE_PSEUDO_TERMINAL(pty);
  PosixTerminalScreen screen(pty.terminal(), pty.terminal());
  ASSERT_TRUE(screen.open().ok());

  pty.resize(120, 40);
  raise(SIGWINCH);  // the kernel signals only the terminal's own process group; this pty is not ours
  EXPECT_EQ(nextEvent(screen), Event(ResizeEvent{{120, 40}}));
  EXPECT_EQ(screen.size(), (Size{120, 40}));
  // A notice that ends at the same size is reported too: the picture may have moved meanwhile.
  raise(SIGWINCH);
  EXPECT_EQ(nextEvent(screen), Event(ResizeEvent{{120, 40}}));

  pty.closeUserSide();
  const WaitResult result = screen.waitEvent(SteadyClock::now() + 2s);
  EXPECT_EQ(result.kind, WaitResult::Kind::Failure);
  EXPECT_FALSE(result.error.message().empty());
  screen.close();
}

TEST(PosixTerminalScreen, DropsWaitingInputAndGivesNoTypeaheadBackToTheShell) {
  PseudoTerminal pty;
  REQUIRE_PSEUDO_TERMINAL(pty);
  PosixTerminalScreen screen(pty.terminal(), pty.terminal());
  ASSERT_TRUE(screen.open().ok());
  const auto waiting = [&pty] {
    int count = 0;
    ioctl(pty.terminal(), FIONREAD, &count);
    return count;
  };
  const auto typeAndWait = [&](const std::string& text) {
    pty.type(text);
    pollfd fd{pty.terminal(), POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 2000), 1) << "the typed bytes did not arrive";
  };

  typeAndWait("\x1b[Aabc");
  screen.discardInput();
  EXPECT_EQ(waiting(), 0);
  EXPECT_EQ(screen.waitEvent(SteadyClock::now() + 50ms).kind, WaitResult::Kind::Timeout);

  // Typed while the program was busy and never read: the restore drops it, so it never runs in
  // the shell that reads the terminal next.
  typeAndWait("echo leaked\r");
  EXPECT_GT(waiting(), 0);
  screen.close();
  EXPECT_EQ(waiting(), 0);
}

TEST(TerminalRestore, SuspendUndoesEveryStepAndResumeRedoesThemInTheOrderTheyWereMade) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const auto written = [&pipeFds] {
    std::string all;
    char buffer[256];
    pollfd fd{pipeFds[0], POLLIN, 0};
    while (poll(&fd, 1, 0) > 0) {
      const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
      if (count <= 0) break;
      all.append(buffer, static_cast<std::size_t>(count));
    }
    return all;
  };
  ASSERT_TRUE(posix::TerminalRestore::pushWrite(pipeFds[1], "[screen off]", "[screen on]"));
  ASSERT_TRUE(posix::TerminalRestore::pushWrite(pipeFds[1], "[style reset]"));
  ASSERT_TRUE(posix::TerminalRestore::pushWrite(pipeFds[1], "[mouse off]", "[mouse on]"));

  posix::TerminalRestore::suspendAll();
  EXPECT_EQ(written(), "[mouse off][style reset][screen off]");
  EXPECT_EQ(posix::TerminalRestore::size(), 3) << "a suspend keeps the list";
  posix::TerminalRestore::resumeAll();
  EXPECT_EQ(written(), "[screen on][mouse on]");
  posix::TerminalRestore::runAll();
  EXPECT_EQ(written(), "[mouse off][style reset][screen off]");
  EXPECT_EQ(posix::TerminalRestore::size(), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Standard error sent into a pipe for as long as it lives; text() ends the redirection.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
  }
  ~CapturedStandardError() { text(); }
  bool anythingWritten() const {
    pollfd fd{fds_[0], POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }
  std::string text() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      ::close(fds_[1]);
      saved_ = -1;
      char buffer[4096];
      for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<std::size_t>(n));
      ::close(fds_[0]);
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

TEST(HeldOutput, IsHeldWhileTheScreenIsUpAndPrintedAfter) {
  CapturedStandardError errors;
  holdErrorOutput();
  printAfterRestore("warning: one\n");
  printAfterRestore("warning: two\n");
  EXPECT_FALSE(errors.anythingWritten()) << "printed while held";
  releaseErrorOutput();
  printAfterRestore("now\n");
  EXPECT_EQ(errors.text(), "warning: one\nwarning: two\nnow\n");
}

// The crash path writes the held text from fixed storage, whole and once; text beyond the storage
// is dropped with a note instead of being cut silently.
TEST(HeldOutput, CrashPathWritesTheWholeTextOnceAndNotesWhatWasDropped) {
  static std::string written;
  const HeldErrorWriter collect = [](const char* data, std::size_t size) noexcept { written.append(data, size); };

  CapturedStandardError errors;
  holdErrorOutput();
  printAfterRestore("first\n");
  printAfterRestore("second\n");
  written.clear();
  ASSERT_TRUE(writeHeldErrorOutput(collect));
  EXPECT_EQ(written, "first\nsecond\n");
  written.clear();
  ASSERT_TRUE(writeHeldErrorOutput(collect));
  EXPECT_EQ(written, "") << "written twice";

  const std::string big(kHeldErrorCapacity - 3, 'x');
  printAfterRestore(big);
  printAfterRestore("abcdef");
  written.clear();
  ASSERT_TRUE(writeHeldErrorOutput(collect));
  EXPECT_EQ(written, big + "abc" + std::string(kHeldErrorDropped));
  releaseErrorOutput();
  EXPECT_EQ(errors.text(), "");
}

// In a child process: open the screen on the pseudo-terminal, hold a warning, then end by `how`.
// The parent checks how the child died, that the terminal is cooked again and the warning printed.
TEST(TerminalRestore, SignalsCrashesAndUncaughtExceptionsRestoreTheTerminal) {
  struct Case {
    const char* name;
    void (*end)();
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, SIGHUP},
      {"SIGINT", [] { raise(SIGINT); }, SIGINT},
      {"SIGQUIT", [] { raise(SIGQUIT); }, SIGQUIT},
      {"SIGSEGV", [] { raise(SIGSEGV); }, SIGSEGV},
      {"SIGFPE", [] { raise(SIGFPE); }, SIGFPE},
      {"SIGBUS", [] { raise(SIGBUS); }, SIGBUS},
      {"SIGILL", [] { raise(SIGILL); }, SIGILL},
      // What an uncaught exception ends in (GoogleTest would catch a real throw in the child).
      {"std::terminate", [] { std::terminate(); }, SIGABRT},
  };
  for (const Case& c : cases) {
    PseudoTerminal pty;
    REQUIRE_PSEUDO_TERMINAL(pty);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      dup2(errorPipe[1], STDERR_FILENO);
      PosixTerminalScreen screen(pty.terminal(), pty.terminal());
      if (screen.open().failed()) _exit(90);
      printAfterRestore("held warning\n");
      c.end();
      _exit(91);  // not reached when the ending works
    }
    ::close(errorPipe[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

    termios after{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name;
    expectInOrder(pty.output(), {"\x1b[?1049h", "\x1b[?2004l", "\x1b[?25h", "\x1b[?1049l"}, c.name);

    std::string errors;
    char buffer[512];
    for (ssize_t n; (n = read(errorPipe[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<std::size_t>(n));
    ::close(errorPipe[0]);
    EXPECT_NE(errors.find("held warning"), std::string::npos) << c.name << ": " << errors;
  }
}

}  // namespace
}  // namespace tui
