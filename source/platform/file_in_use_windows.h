#pragma once

// A file that another program holds open: who holds it, as the Restart Manager tells, and the failure
// that says so. Windows-only.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform::windows {

struct ProgramHolding {
  std::string name;             // the program's file name ("app.exe"), else the name the system shows
  unsigned long processId = 0;
};

// The programs the Restart Manager names as holding `path` open, in its order. Empty when it names
// none or cannot tell: no Restart Manager on this system, a path it does not take, or one that answers
// with an empty list (Wine's). The Restart Manager is loaded from the system folder when asked, so the
// program does not depend on it being there.
std::vector<ProgramHolding> programsHolding(const std::string& path);

// "<operation> <path>: the file is in use by another program", followed, where `programs` names them,
// by ": app.exe (process 1234), ..." (the first few of a long list, then how many more).
std::string inUseText(std::string_view operation, std::string_view path, const std::vector<ProgramHolding>& programs);

// The failure for `path`, held open elsewhere, with the programs the Restart Manager names.
base::Error inUseError(std::string_view operation, const std::string& path);

// Whether another handle holds `path` open in a way that shares nothing with a new one: asked after a
// refused change, to tell a file in use from one this user may not change.
bool heldOpenElsewhere(const std::string& path);

}  // namespace platform::windows
