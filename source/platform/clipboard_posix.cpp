#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/write_all_posix.h"

// The clipboard on POSIX has no one owner: the terminal's own clipboard sequence (OSC 52) reaches
// the terminal (and tmux), and a desktop clipboard tool reaches the desktop. Writing tries both;
// reading asks the desktop tool, or tmux's buffer inside tmux. Tools are started directly (never
// through a shell) with fixed arguments and a time limit, so a hung tool cannot hang the interface.

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds toolTimeLimit{2000};

std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The controlling terminal, not standard output: the sequence must reach the terminal even when
// output is redirected, and must not end up in a file.
bool writeTerminalSequence(std::string_view text) {
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = posix::writeAll(fd, "\x1b]52;c;" + base64(text) + "\x07");
  ::close(fd);
  return written;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    if (::access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool hasEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child until the deadline, then kills it. True when it exited with status 0.
bool reap(pid_t child, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (remainingMs(deadline) == 0) break;
    ::poll(nullptr, 0, 10);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Runs the tool with `input` on its standard input; collects its standard output into `output`
// when asked. Standard input is a socket so that a tool that quits early cannot raise SIGPIPE.
bool runTool(const std::vector<std::string>& command, std::string_view input, std::string* output) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  std::array<int, 2> in{-1, -1};
  std::array<int, 2> out{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.data()) != 0) return false;
  if (::pipe2(out.data(), O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(in[1], STDIN_FILENO);
    ::dup2(output ? out[1] : devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[1]);
  ::close(out[1]);
  if (devNull >= 0) ::close(devNull);
  if (child < 0) {
    ::close(in[0]);
    ::close(out[0]);
    return false;
  }

  const Clock::time_point deadline = Clock::now() + toolTimeLimit;
  ::fcntl(in[0], F_SETFL, O_NONBLOCK);
  while (!input.empty()) {
    pollfd ready{in[0], POLLOUT, 0};
    if (::poll(&ready, 1, remainingMs(deadline)) <= 0) break;
    const ssize_t n = ::send(in[0], input.data(), input.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in[0]);

  if (output) {
    std::array<char, 4096> buffer{};
    while (true) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, remainingMs(deadline)) <= 0) break;
      const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  return reap(child, deadline) && input.empty();
}

// The desktop tools that fit the session, in order of preference: {writer, reader}.
struct DesktopTool {
  std::vector<std::string> write;
  std::vector<std::string> read;
};

std::vector<DesktopTool> desktopTools() {
  std::vector<DesktopTool> tools;
  if (hasEnvironment("WAYLAND_DISPLAY")) tools.push_back({{"wl-copy"}, {"wl-paste", "--no-newline"}});
  if (hasEnvironment("DISPLAY")) {
    tools.push_back({{"xclip", "-selection", "clipboard"}, {"xclip", "-selection", "clipboard", "-o"}});
    tools.push_back({{"xsel", "--clipboard", "--input"}, {"xsel", "--clipboard", "--output"}});
  }
  return tools;
}

}  // namespace

Error writeClipboard(std::string_view text) {
  bool reached = writeTerminalSequence(text);
  for (const DesktopTool& tool : desktopTools()) {
    if (onPath(tool.write[0]) && runTool(tool.write, text, nullptr)) {
      reached = true;
      break;
    }
  }
  if (reached) return Error::success();
  return Error::failure("write clipboard: no terminal and no desktop clipboard tool");
}

std::string readClipboard() {
  std::vector<std::vector<std::string>> readers;
  for (const DesktopTool& tool : desktopTools()) readers.push_back(tool.read);
  if (hasEnvironment("TMUX")) readers.push_back({"tmux", "show-buffer"});
  for (const std::vector<std::string>& reader : readers) {
    std::string text;
    if (onPath(reader[0]) && runTool(reader, "", &text)) return text;
  }
  return "";
}

}  // namespace platform
