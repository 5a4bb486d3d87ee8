#include "install/deployment.tool/util_deployer.h"

#include "install/deployment.tool/driver_constants.h"
#include "platform/file_status.h"
#include "base/path.h"
#include "base/terminal_text.h"
#include "platform/pattern_lookup.h"
#include "platform/stop_request.h"
#include "base/pattern.h"
#include "transaction/tree_copy.h"
#include "install/deployment.tool/util_destination.h"
#include "install/deployment.tool/util_logger.h"

namespace kvn {

namespace {

struct ExecutablePaths {
  std::string executable;
  std::string folder = ".";
};

ExecutablePaths& executablePaths() {
  static ExecutablePaths paths;
  return paths;
}

struct EngineSettings {
  platform::FileSystem* files = nullptr;
  std::chrono::milliseconds lockWait = std::chrono::minutes(2);
  bool durable = true;
};

EngineSettings& engineSettings() {
  static EngineSettings settings;
  return settings;
}

platform::FileSystem& fileSystem() {
  return engineSettings().files != nullptr ? *engineSettings().files : platform::systemFileSystem();
}

// The line that tells, after a signal stopped a deployment, what the target was left as.
std::string stoppedText(const base::Error& copied) {
  if (copied.message() == transaction::interruptedText) return "deployment stopped, the target is as it was";
  return "deployment stopped: " + base::visibleText(copied.message());
}

// Said when a stop request came once the deployment was complete (the copy past its point of no
// return, or the log being written).
constexpr const char* completeBeforeStopText = "the stop came after the deployment was complete; the new content stands";

// The target and readiness rules share one notion of "missing"; an empty path is missing too.
bool pathIsMissing(const std::string& path) {
  return platform::queryStatus(path, platform::FollowLinks::Yes).missing;
}

}  // namespace

const std::string& EX() { return executablePaths().executable; }
const std::string& EXPATH() { return executablePaths().folder; }

void setExecutablePath(const std::string& executable) {
  executablePaths().executable = executable;
  executablePaths().folder = executable.empty() ? std::string(".") : base::parentFolder(executable);
}

base::Error Deployer::setVersion(const std::string& value) {
  version = value;
  return base::Error::success();
}

base::Error Deployer::setPlatform(const std::string& value) {
  platform = value;
  return base::Error::success();
}

base::Error Deployer::setEdition(const std::string& value) {
  if (value == "classic") {
    if (platform == "x64") {
      edition.clear();
      return base::Error::failure("classic edition only available from x86 deployment tool");
    }
    edition = value;
    return base::Error::success();
  }
  if (value == "unicode") {
    edition = value;
    return base::Error::success();
  }
  return base::Error::failure("edition must be classic or unicode");
}

base::Error Deployer::setTargetPath(const std::string& value) {
  if (pathIsMissing(value)) return base::Error::failure("target path does not exist");
  targetPath = value;
  return base::Error::success();
}

Readiness Deployer::isReady() const {
  if (version.empty()) return {false, "Version was not set"};
  if (edition != "classic" && edition != "unicode") return {false, "Edition was not set"};
  if (platform != "x86" && platform != "x64") return {false, "Platform was not set"};
  if (pathIsMissing(targetPath)) return {false, "Target path was not set"};
  return {true, "Deployment Ready"};
}

std::string Deployer::String() const {
  return "\nPlatform: " + platform + "\nVersion: " + version + "\nEdition: " + edition +
         "\nTarget Path: " + targetPath + "\n";
}

base::Error Deployer::run(const transaction::CopyProgressHandler& onProgress) const {
  return deploy(onProgress).error;
}

Deployment Deployer::deploy(const transaction::CopyProgressHandler& onProgress, std::function<bool()> stopWaiting) const {
  const Deployer record = *this;  // later changes to the owner's record do not reach this run
  const std::string source = base::joinPath(EXPATH(), "files/" + record.platform + "/" + record.edition + "/");
  const Destination destination = deploymentDestination(record.targetPath, source);
  if (destination.error.failed()) return {destination.error};
  transaction::CopyOptions options;
  options.lockWait = engineSettings().lockWait;
  options.durable = engineSettings().durable;
  options.stopWaiting = std::move(stopWaiting);
  bool toldWaiting = false;
  Deployment result;
  options.onProgress = [&](const transaction::CopyProgress& progress) {
    result.files = progress.filesTotal;
    if (!progress.waitingFor.empty() && !toldWaiting && !onProgress) {
      warn("waiting for another deployment into " + progress.waitingFor + " to finish");
    }
    toldWaiting = toldWaiting || !progress.waitingFor.empty();
    if (onProgress) onProgress(progress);
  };
  options.onNote = [](const std::string& line) { warn(line); };
  // A request to end the process during the copy lets the copy undo itself first; the process then
  // ends as the signal asked. Once the new content stands (the copy's point of no return) a stop no
  // longer undoes: the copy is logged, the stop is said to have come too late, and the run ends as a
  // success.
  platform::StopSignals stopSignals;
  base::Error& copied = result.error;
  {
    transaction::TreeCopy copy(fileSystem(), source, destination.folder, std::move(options));
    copied = copy.run();
    if (copied.ok()) {
      result.logged = log("NEW DEPLOY -- Version: " + record.version + " | Edition: " + record.edition +
                          " | Platform: " + record.platform + " | Target Path: " + record.targetPath);
    }
  }
  if (copied.failed() && platform::stopReason() != 0) warn(stoppedText(copied));
  if (copied.ok() && platform::stopReason() != 0) {
    warn(completeBeforeStopText);
    platform::clearStopRequest();
  }
  stopSignals.endProcessIfStopped();
  return result;
}

Deployer NewDeployer() { return Deployer{}; }

base::Error setDriverPath(const std::string& driverPath) {
  const platform::GlobResult found = platform::globPath(driverPath);
  if (found.error.failed()) return found.error;
  if (found.matches.empty()) return base::Error::failure("driver path does not exist");
  return base::Error::success();
}

void setFileSystem(platform::FileSystem* files) { engineSettings().files = files; }

void setLockWait(std::chrono::milliseconds wait) { engineSettings().lockWait = wait; }

std::chrono::milliseconds lockWait() { return engineSettings().lockWait; }

void setDurable(bool durable) { engineSettings().durable = durable; }

std::string driverLibraryPath() {
  return base::joinPath(base::escapePattern(EXPATH()), "files/" + std::string(driver::platform) + "/unicode/kvn_" +
                                                           std::string(driver::code) + ".dll");
}

base::Error checkPayload() { return setDriverPath(driverLibraryPath()); }

}  // namespace kvn
