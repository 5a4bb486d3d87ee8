#pragma once

// What the user is told when a deployment has ended: the error dialog of a failed one, and the one
// line left on the terminal afterwards. Pure functions of the engine's message.

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn {

// A failed deployment told in the user's terms.
struct FailureWording {
  std::string place;          // "File" or "Folder": what `file` names
  std::string file;           // the path the failure is about; empty when it names none
  std::string cause;          // what went wrong
  std::string advice;         // what to do about it; empty when there is nothing common to say
  bool targetAsItWas = true;  // false when undoing the deployment left changes behind
  std::string notPutBack;     // then: what the undo could not put back, as the engine said it
};

// Reads the engine's message: the platform's "<operation> <path>: <reason>" (a file in use with the
// programs that hold it where the system names them, no permission, a read-only or full disk), the
// wait for another deployment that gave up, a refused target, and what an undo could not put back.
// A reason it does not know is passed on in the system's words. Paths come out with their control
// characters shown visibly.
FailureWording describeFailure(std::string_view message);

// The error dialog's message (below "OOPS!") for a failed deployment: whether the target is as it
// was, the file and the cause, and what to do, each on lines of their own.
std::string failureDialogText(std::string_view message);

// The line left after a failed deployment, on both roads: "deployment failed: <message>" and, unless
// the message says what became of the target, "; the target is as it was".
std::string failureLine(std::string_view message);

// The line left after a successful deployment from the interface:
// "deployed unicode into /srv/app: 23 files, logged in /opt/tool/kvn_deployment.log", or "..., not
// logged" when the entry could not be written (`logPath` empty; the warning above says why).
std::string successLine(std::string_view edition, std::string_view target, std::size_t files,
                        std::string_view logPath);

}  // namespace kvn
