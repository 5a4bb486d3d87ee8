/*
 * Appends time-stamped entries to the deployment log beside EXPATH and reads it back, and sends
 * warnings to a replaceable sink that falls back to standard error. The clock and the sink are
 * function-local statics, so a setter changes every later call. log formats through
 * formatLogEntry, which flattens the message with oneLine; a failed append is only warned about.
 */
#include "install/deployment.tool/util_logger.h"

#include "platform/console.h"
#include "base/path.h"
#include "platform/text_file.h"
#include "install/deployment.tool/util_deployer.h"

namespace kvn {

namespace {

platform::Clock& logClock() {
  static platform::Clock clock;
  return clock;
}

WarningSink& warningSink() {
  static WarningSink sink;
  return sink;
}

}  // namespace

void warn(const std::string& line) {
  // An empty sink, the default or one reset to empty, falls through to standard error.
  if (warningSink()) {
    warningSink()(line);
  } else {
    platform::writeStandardError(line + "\n");
  }
}

std::string deploymentLogPath() { return base::joinPath(EXPATH(), deploymentLogName); }

std::string oneLine(std::string text) {
  for (char& byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    // For example "a\nb" becomes "a?b"; bytes from 0x80 up are kept, so UTF-8 passes unchanged.
    if (code < 0x20 || code == 0x7F) byte = '?';
  }
  return text;
}

std::string formatLogEntry(const std::string& timeStamp, const std::string& message) {
  return timeStamp + "\n " + oneLine(message) + "\n";
}

void setLogClock(platform::Clock clock) { logClock() = std::move(clock); }

std::string currentTimeStamp() {
  // An empty clock means the system's local time now.
  return platform::formatTimeStamp(logClock() ? logClock()() : platform::localTimeNow());
}

void setWarningSink(WarningSink sink) { warningSink() = std::move(sink); }

bool log(const std::string& message) {
  const std::string path = deploymentLogPath();
  const base::Error written = platform::appendToFile(path, formatLogEntry(currentTimeStamp(), message));
  if (written.failed()) {
    warn("warning: the deployment log " + path + " was not written: " + written.message());
  }
  return written.ok();
}

LogText readLog() {
  const platform::ReadResult read = platform::readWholeFile(deploymentLogPath());
  return {read.content, read.error};
}

}  // namespace kvn
