#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

// How the process ends.
enum ExitStatus : int {
  exitNormal = 0,            // deployed, the interface stopped, or the usage text was asked for
  exitPayloadCorrupt = 1,    // the payload check failed
  exitCommandRefused = 2,    // the option parser refused the command line
  exitDeploymentFailed = 3,  // the unattended deployment's copy failed
  exitNoInterface = 4,       // the full-screen interface cannot run
  exitGaveUpWaiting = 5,     // another deployment into the target ran all the wait long: nothing
                             // changed, try again later
};

// The unattended road's record: the command-line options write into `deployer`.
struct Command {
  Deployer& deployer;
};

// The road to the full-screen interface, taken when the command line leaves the record not ready.
// It returns the process's exit status.
using InterfaceRoad = std::function<int()>;
// Asked before the prompt: a terminal already known to be unable to show the interface is refused
// then, not after the user has answered.
using InterfaceTerminalCheck = std::function<base::Error()>;

// Says that the payload check failed ("DEPLOYMENT TOOL HAS BEEN CORRUPTED. PLEASE RUN INSTALLER
// AGAIN!"), waits for one line of input and returns exitPayloadCorrupt: at start-up, and when the
// payload has gone by the time the interface is built.
int reportCorruptPayload();

// Says on standard error that the interface cannot run and why; returns exitNoInterface.
int reportNoInterface(const base::Error& why);

// The start-up sequence after EX/EXPATH are set: reads the options (`arguments[0]` is the program
// path as invoked), runs the payload check, prints the readiness message and either deploys or,
// after the prompt, takes `interfaceRoad` (only when there is a terminal for it, see
// platform::interfaceTerminalAvailable; otherwise one line on standard error and exitNoInterface).
// A terminal that `terminalCheck` refuses ends it before the prompt, with exitNoInterface.
// Returns the exit status.
int startUp(const std::vector<std::string>& arguments, const InterfaceRoad& interfaceRoad,
            const InterfaceTerminalCheck& terminalCheck = {});

}  // namespace kvn
