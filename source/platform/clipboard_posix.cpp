#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// The clipboard on POSIX has no one owner. The terminal's own clipboard is reached through the
// screen's output (the interface sends it); here are the tools of the sessions that are present: a
// desktop clipboard tool (wl-copy/wl-paste under Wayland, xclip or xsel under X) and, inside tmux,
// tmux's buffer. Tools are started directly (never through a shell) with fixed arguments, and one
// time limit covers the whole read or write, so neither a hung tool nor a row of slow ones can
// hold up the interface for long.

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds clipboardTimeLimit{1000};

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
// when asked. Killed when it has not finished by the deadline. Standard input is a socket so that a tool that quits early cannot raise SIGPIPE.
bool runTool(const std::vector<std::string>& command, std::string_view input, std::string* output,
             Clock::time_point deadline) {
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

  bool cut = false;
  if (output) {
    std::array<char, 4096> buffer{};
    while (true) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, remainingMs(deadline)) <= 0) break;
      const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output->append(buffer.data(), static_cast<std::size_t>(n));
      if (output->size() >= clipboardMostRead) {
        // The rest is not wanted: the tool is stopped rather than read to its end.
        output->resize(clipboardMostRead);
        cut = true;
        break;
      }
    }
  }
  ::close(out[0]);
  if (cut) {
    ::kill(child, SIGKILL);
    reap(child, deadline);
    return true;
  }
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

base::Error writeClipboard(std::string_view text) {
  const Clock::time_point deadline = Clock::now() + clipboardTimeLimit;
  bool reached = false;
  // Inside tmux the terminal's clipboard sequence is not kept in tmux's buffers under its default
  // "set-clipboard external", so the buffer is loaded directly; -w passes it on to the terminal
  // outside tmux as well.
  if (hasEnvironment("TMUX") && onPath("tmux")) {
    reached = runTool({"tmux", "load-buffer", "-w", "-"}, text, nullptr, deadline);
  }
  for (const DesktopTool& tool : desktopTools()) {
    if (remainingMs(deadline) == 0) break;
    if (onPath(tool.write[0]) && runTool(tool.write, text, nullptr, deadline)) {
      reached = true;
      break;
    }
  }
  if (reached) return base::Error::success();
  return base::Error::failure("write clipboard: no clipboard tool of this session took the text");
}

std::string readClipboard() {
  const Clock::time_point deadline = Clock::now() + clipboardTimeLimit;
  std::vector<std::vector<std::string>> readers;
  for (const DesktopTool& tool : desktopTools()) readers.push_back(tool.read);
  if (hasEnvironment("TMUX")) readers.push_back({"tmux", "show-buffer"});
  for (const std::vector<std::string>& reader : readers) {
    std::string text;
    if (remainingMs(deadline) == 0) break;
    if (onPath(reader[0]) && runTool(reader, "", &text, deadline)) return text;
  }
  return "";
}

}  // namespace platform
