#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tui::testing {

// A pseudo-terminal made for the test: the screen under test gets the terminal side, the test
// plays the user and the terminal emulator on the other side. Never the terminal of the person
// running the tests.
class PseudoTerminal {
 public:
  PseudoTerminal(int width = 100, int height = 30) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    terminal_ = ::open(name, O_RDWR | O_NOCTTY);
    resize(width, height);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) ::close(terminal_);
    closeUserSide();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && terminal_ >= 0; }
  int terminal() const { return terminal_; }

  void resize(int width, int height) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void type(const std::string& bytes) { [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size()); }
  // Everything the screen wrote, read until nothing more arrives for a short while.
  std::string output() {
    std::string all;
    char buffer[4096];
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 50) > 0 && (fd.revents & POLLIN)) {
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      all.append(buffer, static_cast<std::size_t>(count));
    }
    return all;
  }
  void closeUserSide() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

}  // namespace tui::testing
