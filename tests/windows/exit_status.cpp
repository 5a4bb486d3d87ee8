// exit_status PROGRAM [ARGUMENTS...]: runs the program on this console, waits for it, and prints
// "exit status 0x" and its exit status in eight hex digits. A Unix shell sees only the low byte of
// a status under Wine; this shows it whole. The launcher takes every console control event and
// ignores it, so a Ctrl+C meant for the program does not end the launcher as well.

#include <windows.h>

#include <cstdio>

namespace {

BOOL WINAPI ignoreControlEvent(DWORD) { return TRUE; }

// The command line after the launcher's own name, as typed.
wchar_t* programCommandLine() {
  wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  SetConsoleCtrlHandler(ignoreControlEvent, TRUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, programCommandLine(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "exit_status: cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit status 0x%08lX\n", status);
  return 0;
}
