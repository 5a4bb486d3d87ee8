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

LogWarningSink& logWarningSink() {
  static LogWarningSink sink;
  return sink;
}

void warn(const std::string& line) {
  if (logWarningSink()) {
    logWarningSink()(line);
  } else {
    platform::writeStandardError(oneLine(line) + "\n");
  }
}

}  // namespace

std::string deploymentLogPath() { return platform::joinPath(EXPATH(), deploymentLogName); }

std::string oneLine(std::string text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto code = static_cast<unsigned char>(text[at]);
    if (code < 0x20 || code == 0x7F) {
      shown += '?';
    } else if (code == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      shown += '?';  // U+0080 to U+009F in UTF-8: the second set of controls (U+0085 is a line break)
      ++at;
    } else {
      shown += text[at];
    }
  }
  return shown;
}

std::string formatLogEntry(const std::string& timeStamp, const std::string& message) {
  return timeStamp + "\n " + oneLine(message) + "\n";
}

void setLogClock(platform::Clock clock) { logClock() = std::move(clock); }

std::string currentTimeStamp() {
  return platform::formatTimeStamp(logClock() ? logClock()() : platform::localTimeNow());
}

void setLogWarningSink(LogWarningSink sink) { logWarningSink() = std::move(sink); }

void log(const std::string& message) {
  const std::string path = deploymentLogPath();
  const platform::Error written = platform::appendToFile(path, formatLogEntry(currentTimeStamp(), message));
  if (written.failed()) {
    warn("warning: the deployment log " + path + " was not written: " + written.message());
  }
}

LogText readLog() {
  const platform::ReadResult read = platform::readWholeFile(deploymentLogPath());
  return {read.content, read.error};
}

}  // namespace kvn
