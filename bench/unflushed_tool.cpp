// The tool's unattended road with its flushes to disk left out. Never shipped: the copy benchmark
// runs it beside the tool, so what durability costs shows apart from what the copy itself costs.

#include <string>
#include <vector>

#include "install/deployment.tool/util_command.h"
#include "install/deployment.tool/util_deployer.h"
#include "platform/console.h"
#include "platform/executable_path.h"

int main(int argc, char** argv) {
  platform::prepareConsole();
  kvn::setExecutablePath(platform::executablePath());
  kvn::setDurable(false);
  const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
  return kvn::startUp(arguments, [] { return kvn::exitNoInterface; });
}
