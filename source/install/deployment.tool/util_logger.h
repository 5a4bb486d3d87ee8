#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/local_time.h"

namespace kvn {

inline constexpr const char* deploymentLogName = "kvn_deployment.log";

// EXPATH joined with deploymentLogName.
std::string deploymentLogPath();

// Appends one entry (time stamp line, then a blank and the message) to the deployment log and
// says whether it was written. A deployment whose copy succeeded stays done when the entry cannot be
// written: the failure goes to the warning sink as one line and nothing else happens.
bool log(const std::string& message);

struct LogText {
  std::string text;      // the log's bytes unchanged; empty on failure
  base::Error error; // the platform's error when the log cannot be read
};
LogText readLog();

// The entry layout: "<stamp>\n <message>\n". The message is made one line (see oneLine), so no
// value in it (a target path holding a line break) can end the entry early or forge another.
std::string formatLogEntry(const std::string& timeStamp, const std::string& message);

// The text with each control character (a byte below 0x20, and 0x7F) shown as "?", as `ls` shows
// names it cannot print; the rest, UTF-8 included, unchanged. Windows names never hold these, so
// a Windows path always stays as it is.
std::string oneLine(std::string text);

// Where time stamps of the deployment log and the debug trace come from. An empty clock restores
// the local time of the system. Tests hand in a fixed clock.
void setLogClock(platform::Clock clock);
std::string currentTimeStamp();

// Receives the program's warning lines (without line end): a log entry that could not be written, a
// deployment waiting for another, a deployment stopped by a signal. The default (and an empty
// function) writes each to standard error; the full-screen interface holds them until the terminal
// is restored.
using WarningSink = std::function<void(const std::string& line)>;
void setWarningSink(WarningSink sink);
void warn(const std::string& line);

}  // namespace kvn
