#include "install/deployment.tool/util_debugger.h"

#include "base/text_case.h"
#include "platform/text_file.h"
#include "install/deployment.tool/util_logger.h"

namespace kvn {

namespace {

// A trace that cannot be written is dropped: it must never disturb the run it describes.
void appendToTrace(const std::string& entry) { (void)platform::appendToFile(debugTraceName, entry); }

}  // namespace

base::Error Debugger::activate() {
  active = true;
  return base::Error::success();
}

void Debugger::log(const std::string& message) const {
  if (!active) return;
  appendToTrace(currentTimeStamp() + "| " + message + "\n");
}

void Debugger::err(const std::string& message) const {
  if (!active) return;
  appendToTrace(currentTimeStamp() + "| ERROR: " + base::toUpperCase(message) + "\n");
}

Debugger NewDebugger() { return Debugger{}; }

Debugger& debug() {
  static Debugger processDebugger = NewDebugger();
  return processDebugger;
}

}  // namespace kvn
