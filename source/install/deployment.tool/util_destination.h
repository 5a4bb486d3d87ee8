#pragma once

#include <string>

#include "base/error.h"

namespace kvn {

// Where a deployment writes, or why it must not write there.
struct Destination {
  base::Error error;  // a fixed text when the target is refused; `folder` is empty then
  std::string folder;
};

// The folder a deployment of `targetPath` writes into: the target as the system opens it, so the
// folder written to is the one the target rule and the readiness test accepted (on Windows a bare
// drive "Z:" is that drive's current folder, never its root). Refused, before anything is written:
// - "target path names a device": an element is a reserved Windows device name (NUL, CON, COM1, ...);
// - "target path is not a folder on a drive or share": a "\\.\" or "\\?\" path into the device
//   namespace, or a raw volume ("\\.\C:");
// - "target path lies inside the payload": the target, with links resolved, is the payload folder
//   beside the executable or lies inside it, by name or by identity on disk (the payload mounted a
//   second time elsewhere), or is the edition folder `edition` or lies inside it by identity (that
//   folder alone mounted a second time); the copy would write into what it reads (a target inside
//   the edition folder copies the folder into itself until the names grow too long).
Destination deploymentDestination(const std::string& targetPath, const std::string& edition = {});

}  // namespace kvn
