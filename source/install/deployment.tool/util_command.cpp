#include "install/deployment.tool/util_command.h"

#include <memory>

#include "install/deployment.tool/driver_constants.h"
#include "platform/console.h"
#include "base/option_parser.h"
#include "install/deployment.tool/util_debugger.h"
#include "install/deployment.tool/util_outcome.h"
#include "transaction/tree_copy.h"

namespace kvn {

namespace {

constexpr const char* corruptedText = "DEPLOYMENT TOOL HAS BEEN CORRUPTED. PLEASE RUN INSTALLER AGAIN!";
constexpr const char* promptText = "PRESS ENTER TO CONTINUE";
// Kept whole in the executable though nothing prints it (the tool's output and log stay as they
// are): a look for the text finds the release on a host.
[[gnu::used]] constexpr const char* releaseMark = driver::release;
constexpr const char* noTerminalText = "there is no terminal to show it on";

}  // namespace

int reportCorruptPayload() {
  platform::writeStandardOutput(std::string(corruptedText) + "\n");
  platform::readConsoleLine();
  return exitPayloadCorrupt;
}

int reportNoInterface(const base::Error& why) {
  platform::writeStandardError("the interface cannot run: " + why.message() + "\n");
  return exitNoInterface;
}

int startUp(const std::vector<std::string>& arguments, const InterfaceRoad& interfaceRoad,
            const InterfaceTerminalCheck& terminalCheck) {
  Deployer deployer = NewDeployer();
  // Serves the unattended road only; dropped before the interface, which keeps a record of its own.
  auto command = std::make_unique<Command>(Command{deployer});
  bool traceWanted = false;

  base::OptionParser parser;
  parser.addSwitch("D", "use for debugging", [&](bool on) { traceWanted = on; });
  parser.addValue("edition", "classic or unicode",
                  [&](const std::string& value) { return command->deployer.setEdition(value); });
  parser.addValue("target", "valid target path",
                  [&](const std::string& value) { return command->deployer.setTargetPath(value); });

  // Set before the options are read, so the edition rule weighs "classic" against this build.
  deployer.setPlatform(std::string(driver::platform));
  deployer.setVersion(std::string(driver::version));

  const std::string programPath = arguments.empty() ? std::string() : arguments.front();
  const std::vector<std::string> options(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                         arguments.end());
  const base::OptionParser::Result parsed = parser.parse(options);
  if (parsed.outcome == base::OptionParser::Outcome::UsageRequested) {
    platform::writeStandardError(parser.usage(programPath));
    return exitNormal;
  }
  if (parsed.outcome == base::OptionParser::Outcome::Refused) {
    platform::writeStandardError(parsed.message + "\n" + parser.usage(programPath));
    return exitCommandRefused;
  }

  if (traceWanted) debug().activate();
  debug().log("Driver: " + std::string(driver::code));
  debug().log("Platform: " + std::string(driver::platform));

  if (checkPayload().failed()) return reportCorruptPayload();

  const Readiness readiness = deployer.isReady();
  platform::writeStandardOutput(readiness.message + "\n");
  if (readiness.ready) {
    // A failed copy is never passed off as success: it is named on standard error.
    if (const base::Error deployed = deployer.run(); deployed.failed()) {
      platform::writeStandardError(failureLine(deployed.message()) + "\n");
      return transaction::gaveUpWaiting(deployed) ? exitGaveUpWaiting : exitDeploymentFailed;
    }
    return exitNormal;
  }

  command.reset();
  if (terminalCheck) {
    if (const base::Error refused = terminalCheck(); refused.failed()) return reportNoInterface(refused);
  }
  platform::writePrompt(promptText);
  // The user's Enter ends the prompt's line on a terminal. A line read from elsewhere, or the end
  // of input, leaves the cursor after the prompt: end the line, so what follows (a message, or the
  // shell's prompt) starts on a line of its own.
  const bool lineEnded = platform::readConsoleLine();
  if (!lineEnded || !platform::standardInputIsTerminal()) platform::writeStandardOutput("\n");
  // The prompt may have waited long: a payload gone meanwhile is said as at start, terminal or not.
  if (checkPayload().failed()) return reportCorruptPayload();
  if (!platform::interfaceTerminalAvailable()) return reportNoInterface(base::Error::failure(noTerminalText));
  return interfaceRoad();
}

}  // namespace kvn
