#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Makes the console speak UTF-8 (a no-op on POSIX). Call once at start.
void prepareConsole();

// The command line as UTF-8 texts, the program path first (on Windows taken from the wide command line).
std::vector<std::string> commandLineArguments(int argc, char** argv);

void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// Reads and discards one line: up to and including a line feed, or to the end of input.
// A read error counts as the end of input.
void readConsoleLine();

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

}  // namespace platform
