#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Opens write-only, creating (permission 0600) and appending, writes `text` with one write and
// closes again. A failure to close is ignored.
//
// Appends from several processes (two deployments, a deployment and a debug trace) take turns: the
// file is locked (by the operating system, given back when the process ends) from before the end is
// looked at until it is closed. While another process holds it the append waits, at most
// `lockWait`, and then fails without writing. An entry that cannot be written whole (a full disk, a
// file size limit) is cut off again so the next starts on a clean line: only bytes this append wrote
// are cut, never when nothing was written. Where the file system keeps no locks the append goes on
// without one and then never cuts.
base::Error appendToFile(const std::string& path, std::string_view text,
                         std::chrono::milliseconds lockWait = std::chrono::seconds(30));

struct ReadResult {
  base::Error error;          // the platform's text; content is empty then
  std::string content;  // the bytes unchanged
};

ReadResult readWholeFile(const std::string& path);

}  // namespace platform
