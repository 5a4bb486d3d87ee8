#include "platform/console.h"
#include "platform/executable_path.h"
#include "util_command.h"

namespace {

// The road to the full-screen interface, taken after the prompt when the command line left the
// record not ready. It builds the interface and runs it until it stops, and returns the exit status.
int runInterface() {
  platform::writeStandardError("the interface cannot run: this build has no terminal interface\n");
  return kvn::exitNoInterface;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the payload and the deployment log are found beside the executable.
  kvn::setExecutablePath(platform::executablePath());
  platform::prepareConsole();
  return kvn::startUp(platform::commandLineArguments(argc, argv), runInterface);
}
