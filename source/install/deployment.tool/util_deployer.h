#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/error.h"

#include "platform/file_system.h"
#include "transaction/tree_copy.h"

namespace kvn {

// The running executable's full path (empty when the system cannot give it) and its folder ("."
// then). Process-wide and fixed once start-up has called setExecutablePath; the payload and the
// deployment log are found relative to EXPATH, never to the current folder.
const std::string& EX();
const std::string& EXPATH();
// Sets EX to `executable` and EXPATH to its folder. Start-up calls it first with the system's answer;
// tests call it to point the engine at a payload fixture.
void setExecutablePath(const std::string& executable);

// What a deployment did: its error (the copy's first failure, a refused target), and for a
// successful one the number of files copied and whether its log entry was written.
struct Deployment {
  base::Error error;
  std::size_t files = 0;
  bool logged = false;
};

// The answer of the readiness test: ready or not, and "Deployment Ready" or the first missing setting.
struct Readiness {
  bool ready = false;
  std::string message;
};

// The four settings of one deployment. Texts compare byte for byte; readiness is computed afresh at
// every call and never stored.
struct Deployer {
  std::string version;
  std::string edition;
  std::string platform;
  std::string targetPath;  // as the user gave it: not cleaned

  base::Error setVersion(const std::string& value);   // always succeeds
  base::Error setPlatform(const std::string& value);  // always succeeds
  // "unicode", or "classic" when the platform is not "x64" (which empties the edition instead).
  base::Error setEdition(const std::string& value);
  // Stores the path unchanged unless the file system reports it missing.
  base::Error setTargetPath(const std::string& value);

  Readiness isReady() const;
  // "\nPlatform: ...\nVersion: ...\nEdition: ...\nTarget Path: ...\n"
  std::string String() const;
  // Copies the edition folder under EXPATH into the target folder as one transaction (see
  // transaction::TreeCopy: one run at a time per folder, all or nothing, durable), then appends a
  // deployment log entry while the target is still locked, so entries follow the order of the
  // deployments. Returns the refusal of a target it must not write into (see deploymentDestination)
  // or the copy's first failure unchanged, and writes no entry then. Callers test isReady first.
  // `onProgress` hears how far the copy has come, and while it waits for another deployment.
  // Unattended (no `onProgress`), waiting is said once on the warning sink.
  // SIGINT, SIGTERM or SIGHUP (Ctrl+C on Windows) during the copy undo it; one warning line then says
  // what the target was left as, and the process ends as that signal asked, after logging a copy that
  // was already complete.
  base::Error run(const transaction::CopyProgressHandler& onProgress = {}) const;
  // run(), telling also how many files were copied and whether the entry was logged. `stopWaiting`
  // is asked about every 50 ms while the copy waits for another deployment; true ends the wait with
  // transaction::waitStoppedText, nothing changed and nothing logged.
  Deployment deploy(const transaction::CopyProgressHandler& onProgress = {},
                    std::function<bool()> stopWaiting = {}) const;
};

// A new record with all four settings empty.
Deployer NewDeployer();

// The payload check: resolves `driverPath` taken whole as a file-name pattern; succeeds when anything
// matches. Fails with "driver path does not exist" or the pattern error.
base::Error setDriverPath(const std::string& driverPath);

// Where the engine's file-system steps go; tests hand in a set that fails or holds at a chosen step.
// nullptr restores the operating system's own.
void setFileSystem(platform::FileSystem* files);
// How long a deployment waits for another one into the same folder (tests make it short).
void setLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds lockWait();
// Whether a deployment flushes what it wrote to disk before it says it is done; always, but for the
// copy benchmark, which shows apart what the flushes cost.
void setDurable(bool durable);

// The pattern of this build's driver library: EXPATH, matched as it is written (a tool folder named
// "deploy[1]" is that folder), joined with "files/<platform>/unicode/kvn_<driver code>.dll".
std::string driverLibraryPath();

// The payload check of this build: setDriverPath(driverLibraryPath()).
base::Error checkPayload();

}  // namespace kvn
