#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Makes the console speak UTF-8 (on Windows). On POSIX keeps a closed output or a file-size limit
// from ending the process (SIGPIPE and SIGXFSZ would), and holds each closed standard stream open
// on /dev/null so no file the process opens takes its number. Call once at start, before any file
// is opened.
void prepareConsole();

// The command line as UTF-8 texts, the program path first (on Windows taken from the wide command line).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Control characters in the text other than line feed and tab are written as "?" (terminalSafeText).
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// The prompt that waits for Enter: to standard output, and to the terminal as well when standard
// output goes elsewhere (a file) while standard input is the terminal the user answers at, so the
// user sees what is waited for. The file keeps it too.
void writePrompt(std::string_view text);

// Reads and discards one line: up to and including a line feed, or to the end of input.
// A read error counts as the end of input. True when a line feed ended the line.
bool readConsoleLine();

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Whether the full-screen interface has a terminal to run on: standard input and output, or, when
// either is redirected, the terminal the process belongs to (POSIX: /dev/tty; Windows: the
// process's console, opened as CONIN$, when one standard handle at least is that console).
bool interfaceTerminalAvailable();

// Ends work the user interrupted with Ctrl+C while the terminal reads keys raw: the process gets
// SIGINT as from a terminal (POSIX), so whatever handles that signal (restoring the terminal, an
// interrupted copy putting things back) runs. On Windows a console Ctrl+C event would reach every
// process of the console, the calling shell among them; the event is handed to this process's own
// handling instead, so a copy under StopSignals stops as it would on the event (without one,
// nothing happens and the caller stops once its work is done).
void interruptProcess();

}  // namespace platform
