#pragma once

#include <string>

#include "base/error.h"

namespace kvn {

inline constexpr const char* debugTraceName = "kvn_debug.log";

// The optional diagnostic trace switched on by -D. Entries go to kvn_debug.log in the current
// folder at the time of writing; a trace that cannot be written is dropped silently.
struct Debugger {
  bool active = false;

  base::Error activate();  // always succeeds
  // "<stamp>| <message>\n" when active; touches no file otherwise.
  void log(const std::string& message) const;
  // "<stamp>| ERROR: <MESSAGE IN UPPER CASE>\n" when active; touches no file otherwise.
  void err(const std::string& message) const;
};

Debugger NewDebugger();

// The process-wide trace, switched off at start; start-up switches it on for -D and it stays as set
// for the rest of the process, the interface included.
Debugger& debug();

}  // namespace kvn
