#include <string>
#include <vector>

#include "install/deployment.tool/gui.h"
#include "platform/console.h"
#include "platform/executable_path.h"
#include "install/deployment.tool/util_command.h"
#include "install/deployment.tool/util_debugger.h"

namespace {

// The road to the full-screen interface, taken after the prompt when the command line left the
// record not ready. It builds the interface and runs it until it stops, and returns the exit status.
int runInterface(const std::string& programArgument) {
  kvn::GuiServices services;
  services.programArgument = programArgument;
  kvn::NewGUIResult made = kvn::NewGUI(std::move(services));
  if (made.error.failed()) {
    // In practice the payload vanished while the prompt waited: said as at start-up, not as success.
    kvn::debug().err(made.error.message());
    return kvn::reportCorruptPayload();
  }
  if (const base::Error failed = made.gui->run(); failed.failed()) return kvn::reportNoInterface(failed);
  return kvn::exitNormal;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: closed standard streams are held, so no file takes their numbers.
  platform::prepareConsole();
  // Then: the payload and the deployment log are found beside the executable.
  kvn::setExecutablePath(platform::executablePath());
  const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
  return kvn::startUp(
      arguments, [&arguments] { return runInterface(arguments.empty() ? "" : arguments[0]); },
      kvn::refuseInterfaceTerminal);
}
