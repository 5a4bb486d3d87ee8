#include "tui/screens/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "tui/screens/held_output.h"
#include "tui/screens/terminal_conventions.h"
#include "tui/screens/terminal_restore.h"
#include "tui/screens/terminal_suspend.h"

namespace tui {
namespace {

constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// The SIGWINCH handler's end of the self-pipe; -1 while no screen is open.
volatile sig_atomic_t resizeWakeFd = -1;
struct sigaction previousResizeAction;

void onResize(int) {
  const int savedErrno = errno;
  const int fd = resizeWakeFd;
  if (fd >= 0) {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes
  }
  errno = savedErrno;
}

bool setFlags(int fd, int descriptorFlags, int statusFlags) {
  return fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | descriptorFlags) == 0 &&
         fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | statusFlags) == 0;
}

}  // namespace

// The 256-colour palette on every terminal: nothing in the environment but TERM and NO_COLOR
// changes the picture.
PosixTerminalScreen::PosixTerminalScreen(int inputFd, int outputFd)
    : in_(inputFd), out_(outputFd), monochrome_(noColourRequested()), writer_(ColorDepth::Palette256) {}

std::unique_ptr<PosixTerminalScreen> PosixTerminalScreen::onControllingTerminal() {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return std::make_unique<PosixTerminalScreen>(-1, -1);
  auto screen = std::make_unique<PosixTerminalScreen>(terminal, terminal);
  screen->ownedFd_ = terminal;
  return screen;
}

PosixTerminalScreen::~PosixTerminalScreen() {
  close();
  if (ownedFd_ >= 0) ::close(ownedFd_);
}

base::Error PosixTerminalScreen::failure(const char* operation) const {
  return base::Error::failure(std::string(operation) + ": " + std::strerror(errno));
}

base::Error PosixTerminalScreen::open() {
  if (open_) return base::Error::success();
  if (in_ < 0) return base::Error::failure("there is no terminal");
  if (!isatty(in_)) return base::Error::failure("standard input is not a terminal");
  if (!isatty(out_)) return base::Error::failure("standard output is not a terminal");
  // Before anything is switched: a terminal that cannot move the cursor would show the frames as
  // a stream of escape sequences.
  if (base::Error refused = refuseTerminalThatCannotMoveTheCursor(std::getenv("TERM")); refused.failed()) {
    return refused;
  }

  termios saved{};
  if (tcgetattr(in_, &saved) != 0) return failure("cannot read the terminal settings");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return failure("cannot create the resize pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  setFlags(wakeRead_, FD_CLOEXEC, O_NONBLOCK);
  setFlags(wakeWrite_, FD_CLOEXEC, O_NONBLOCK);

  termios raw = saved;
  // Raw input: bytes as typed, no echo, no line editing, no signals from keys (Ctrl+C is a key
  // the application handles), no flow control; output unprocessed so "\n" only moves down.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  posix::TerminalRestore::installHandlers();
  posix::TerminalRestore::pushTerminalModes(in_, saved, raw);
  if (tcsetattr(in_, TCSADRAIN, &raw) != 0) {
    const base::Error error = failure("cannot switch the terminal to raw mode");
    close();
    return error;
  }
  open_ = true;

  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  resizeWakeFd = wakeWrite_;
  sigaction(SIGWINCH, &action, &previousResizeAction);
  posix::installSuspendHandlers(in_, wakeWrite_);

  holdErrorOutput();
  bool switched = switchOn(kAlternateScreenOn, kAlternateScreenOff) && switchOn("", vt::ResetStyle) &&
                  switchOn(vt::HideCursor, vt::ShowCursor) && switchOn(kPasteOn, kPasteOff);
  if (switched && mouseWanted_) {
    mouseOn_ = false;
    setMouseReporting(true);
    switched = mouseOn_;
  }
  if (!switched) {
    const base::Error error = outputFailure_.failed() ? outputFailure_ : failure("cannot prepare the terminal");
    close();
    return error;
  }
  readSize();
  writer_.reset();
  return base::Error::success();
}

void PosixTerminalScreen::close() {
  if (wakeRead_ < 0 && !open_) return;
  posix::TerminalRestore::runAll();
  if (open_) {
    posix::uninstallSuspendHandlers();
    resizeWakeFd = -1;
    sigaction(SIGWINCH, &previousResizeAction, nullptr);
  }
  posix::TerminalRestore::uninstallHandlers();
  releaseErrorOutput();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
  open_ = false;
  mouseOn_ = false;
  mouseUndoPushed_ = false;
  ready_.clear();
  pendingSequences_.clear();
  decoder_ = KeyDecoder();
}

bool PosixTerminalScreen::switchOn(std::string_view on, std::string_view off) {
  // The undo step first: whatever happens after the mode is on, it will be switched off again.
  if (!posix::TerminalRestore::pushWrite(out_, off, on)) return false;
  return on.empty() || writeOut(on);
}

bool PosixTerminalScreen::writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(out_, bytes.data(), bytes.size());
    if (written <= 0) {  // a write that takes nothing would be tried for ever
      if (written < 0 && errno == EINTR) continue;
      if (outputFailure_.ok()) outputFailure_ = failure("cannot write to the terminal");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void PosixTerminalScreen::flush() {
  std::string frame = writer_.takeFrame();
  frame += pendingSequences_;
  pendingSequences_.clear();
  if (!frame.empty()) writeOut(frame);
}

bool PosixTerminalScreen::writeClipboard(std::string_view text) {
  // Only a terminal that is ours hears it; nothing is left over for one taken later.
  if (!open_) return false;
  pendingSequences_ += vt::clipboardSequence(text);
  return true;
}

void PosixTerminalScreen::setMouseReporting(bool on) {
  mouseWanted_ = on;
  if (!open_ || on == mouseOn_) return;
  if (on) {
    if (!mouseUndoPushed_) {
      if (!posix::TerminalRestore::pushWrite(out_, kMouseOff)) return;
      mouseUndoPushed_ = true;
    }
    mouseOn_ = writeOut(kMouseOn);
  } else {
    writeOut(kMouseOff);  // the undo step stays; switching off twice is harmless
    mouseOn_ = false;
  }
}

void PosixTerminalScreen::discardInput() {
  if (!open_) return;
  tcflush(in_, TCIFLUSH);
  decoder_ = KeyDecoder();
  discardInputEvents(ready_);
}

// The terminal was given back while the process was stopped and has been taken again with the
// modes of the restore list; what it shows is unknown, and it may have another size by now.
void PosixTerminalScreen::takeBackAfterResume() {
  writer_.reset();
  if (mouseOn_) writeOut(kMouseOn);  // its undo step has no redo: it may have been switched off
  readSize();
  ready_.push_back(ResizeEvent{size_});
}

void PosixTerminalScreen::readSize() {
  winsize window{};
  if (ioctl(out_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    size_ = Size{window.ws_col, window.ws_row};
  }
  writer_.setSize(size_);
}

base::Error PosixTerminalScreen::readWaitingInput(SteadyClock::time_point now) {
  // Everything that is waiting is read and fed before anything is judged by time, so a sequence
  // is never split by where a read ended or by how long the program was busy. The bound only
  // keeps a flood from holding up the loop; the rest is read on the next call.
  constexpr std::size_t kMostPerCall = 1 << 20;
  char buffer[4096];
  std::size_t total = 0;
  while (total < kMostPerCall) {
    const ssize_t count = ::read(in_, buffer, sizeof buffer);
    if (count == 0) return base::Error::failure("the terminal was closed");
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return failure("cannot read from the terminal");
    }
    for (Event& event : decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), now)) {
      ready_.push_back(std::move(event));
    }
    total += static_cast<std::size_t>(count);
    pollfd more{in_, POLLIN, 0};
    if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
  }
  return base::Error::success();
}

WaitResult PosixTerminalScreen::waitEvent(std::optional<SteadyClock::time_point> deadline) {
  WaitResult result;
  while (true) {
    if (outputFailure_.failed()) {
      result.kind = WaitResult::Kind::Failure;
      result.error = outputFailure_;
      return result;
    }
    if (!ready_.empty()) {
      result.kind = WaitResult::Kind::Event;
      result.event = std::move(ready_.front());
      ready_.pop_front();
      return result;
    }

    // Sleep until input, a resize, the caller's deadline or the decoder's (a lone Escape).
    std::optional<SteadyClock::time_point> wake = deadline;
    if (const auto escape = decoder_.deadline(); escape && (!wake || *escape < *wake)) wake = escape;
    int timeoutMs = -1;
    if (wake) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - SteadyClock::now());
      timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
    }
    pollfd fds[2] = {{in_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) {
      result.kind = WaitResult::Kind::Failure;
      result.error = failure("cannot wait for terminal input");
      return result;
    }
    const auto now = SteadyClock::now();

    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
      if (posix::takeResumed()) {
        takeBackAfterResume();
      } else {
        // Every notice repaints, even when the size ends where it was: the terminal may have
        // shifted or cut the picture in between.
        readSize();
        ready_.push_back(ResizeEvent{size_});
      }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (base::Error error = readWaitingInput(now); error.failed()) {
        result.kind = WaitResult::Kind::Failure;
        result.error = error;
        return result;
      }
    } else if (ready >= 0) {
      // Nothing more is waiting: only now may held input be judged by time (a lone Escape).
      for (Event& event : decoder_.expire(now)) ready_.push_back(std::move(event));
    }

    if (ready_.empty() && deadline && now >= *deadline) return result;  // Timeout
  }
}

}  // namespace tui
