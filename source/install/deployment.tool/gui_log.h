#pragma once

namespace kvn {

// The Deployment Log pop-up is `logPopup` of GUI (gui.h): the whole log as read, wrapped at the
// cell, or the error dialog "Unable to load log file." when the log cannot be read.
inline constexpr const char* logLoadFailure = "Unable to load log file.";

}  // namespace kvn
