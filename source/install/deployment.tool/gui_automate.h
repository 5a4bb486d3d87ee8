#pragma once

#include <string>
#include <string_view>

#include "base/path.h"

namespace kvn {

// The lead text of the Automate pop-up, when a clipboard took the command.
inline constexpr std::string_view automateText =
    "\n[white]The following deployment command has been copied to your clipboard:\n\n\n";
// ... when only the terminal's own clipboard was asked, which never says whether it kept it.
inline constexpr std::string_view automateSentToTerminalText =
    "\n[white]The following deployment command was sent to your terminal's clipboard, which may not keep it; "
    "if it is not there, copy it from here:\n\n\n";
// ... when no clipboard took it.
inline constexpr std::string_view automateNotCopiedText =
    "\n[white]The following deployment command could not be copied to your clipboard; copy it from here:\n\n\n";

// The shell the generated command is meant for follows the path style: the C runtime's argument
// rules for Windows, the POSIX shell for POSIX.
using ShellStyle = base::PathStyle;
inline ShellStyle nativeShellStyle() { return base::nativePathStyle(); }

// The program's bare file name: the last element of the first command-line argument, without any
// folder or (Windows) drive.
std::string programName(std::string_view invokedAs, ShellStyle style = nativeShellStyle());

// The target path as one shell word. It stays in double quotes as typed, except where that would
// not hand the program exactly this path: on Windows the C runtime reads backslashes right before
// the closing quote as escaping it, so trailing backslashes are doubled; in a POSIX shell `"`, `$`,
// backquote, `\` and `!` act inside double quotes, so such a path is single-quoted instead.
std::string quoteTargetPath(std::string_view path, ShellStyle style = nativeShellStyle());

// The unattended command that repeats the deployment set up in the interface (the clipboard text).
std::string deploymentCommand(std::string_view program, std::string_view edition, std::string_view targetPath,
                              ShellStyle style = nativeShellStyle());

// The same command with colour tags, as the Automate pop-up shows it.
std::string colouredDeploymentCommand(std::string_view program, std::string_view edition,
                                      std::string_view targetPath, ShellStyle style = nativeShellStyle());

}  // namespace kvn
