// Start-up's hold on the standard streams, in a child process so this test's own streams stay.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/console.h"
#include "support/temp_folder.h"

namespace {

std::string targetOf(int descriptor) {
  char buffer[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// With standard output and error closed by the caller (`>&- 2>&-`), the files the program opens
// next must not take their numbers: console text would land in them.
TEST(PrepareConsole, AClosedStandardStreamIsNeverTakenByAFile) {
  kvn_test::TempFolder temp;
  const std::string file = (temp / "deployed.dll").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    platform::prepareConsole();
    const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    int code = 0;
    if (opened <= STDERR_FILENO) code |= 1;
    for (int stream = STDOUT_FILENO; stream <= STDERR_FILENO; ++stream) {
      if (targetOf(stream) != "/dev/null") code |= 2;
    }
    platform::writeStandardOutput("console text\n");
    platform::writeStandardError("console text\n");
    ::close(opened);
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a file took a standard stream's number";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a closed standard stream is not held on /dev/null";
  EXPECT_EQ(kvn_test::readFile(temp / "deployed.dll"), "");
}

}  // namespace
