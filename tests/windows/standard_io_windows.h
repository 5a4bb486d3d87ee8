#pragma once

// Standard input and output of the helper programs the Windows tests run beside them, unbuffered:
// what they say reaches the test at once. Windows-only test helper.

#include <windows.h>

#include <string>

namespace kvn_test {

inline void say(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Waits for a line (or the end) on standard input.
inline void awaitLine() {
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
  }
}

}  // namespace kvn_test
