/*
 * Starts the program with fork and execv, wiring its standard input, output and error to three
 * pipes, then reads output and error together with poll until both reach end of file or the time
 * limit passes. The child sets up its session, limits and current folder before execv; exit
 * statuses 125, 126 and 127 mark failing to set a limit or make a pipe, failing to change folder,
 * and failing to start the program. The child is reaped with waitpid only after both streams close
 * or it has been killed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process_runner.h"

namespace kvn_test {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  ProcessResult result;
  ::signal(SIGPIPE, SIG_IGN);  // a program that ends without reading its input must not end the test
  int inPipe[2], outPipe[2], errPipe[2];
  // When a pipe cannot be made, the result keeps status -1 and empty texts, and no child is
  // started.
  if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;

  std::vector<std::string> argv = {options.programName.value_or(program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (options.input) {
      ::dup2(inPipe[0], STDIN_FILENO);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
    }
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    // This comes after the dup2 of the output pipe, so it replaces it: the program's writes meet a
    // pipe with no reader and fail with EPIPE, since the ignored SIGPIPE stays ignored across
    // execv.
    if (options.closedOutput) {
      int closed[2];
      if (::pipe(closed) != 0) ::_exit(125);
      ::close(closed[0]);
      ::dup2(closed[1], STDOUT_FILENO);
      ::close(closed[1]);
    }
    if (options.fileSizeLimit) {
      const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit), static_cast<rlim_t>(*options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (options.openFilesLimit) {
      const rlimit limit{static_cast<rlim_t>(*options.openFilesLimit), static_cast<rlim_t>(*options.openFilesLimit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    // All pipe ends are closed once duplicated; a write end of the input pipe left open here would
    // keep the program from ever seeing the end of its input.
    for (int descriptor : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(descriptor);
    if (::chdir(options.folder.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (options.input) {
    // Small inputs fit the pipe; the end of input follows at once.
    const std::string& text = *options.input;
    [[maybe_unused]] const ssize_t written = ::write(inPipe[1], text.data(), text.size());
  }
  ::close(inPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // The deadline is fixed once, so each poll waits only for the time left: with a 30 s limit and
    // 29.9 s used, poll waits 100 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    // A failed poll, such as one interrupted by a signal, is retried with the time left computed
    // again.
    if (::poll(streams, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      // A read of 0 (end of file) or an error closes that stream; its negative fd makes poll skip
      // it from then on.
      const ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        ::close(streams[i].fd);
        streams[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // After a timeout or a death by signal the status stays -1, though waitpid has still reaped the
  // child.
  if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace kvn_test
