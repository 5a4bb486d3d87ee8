#include "base/terminal_text.h"
#include "platform/console.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "platform/stop_signals_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

UINT savedInputCodePage = 0;
UINT savedOutputCodePage = 0;

void restoreCodePagesAtExit() { windows::restoreConsoleCodePages(); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A console gets the text as UTF-16, whatever its code page; a file or pipe gets the UTF-8 bytes.
void writeToHandle(HANDLE handle, std::string_view text) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(handle)) {
    const std::wstring wide = windows::toWide(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) return;
      done += written;
    }
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(handle, text.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

void writeTo(DWORD which, std::string_view text) { writeToHandle(GetStdHandle(which), text); }

}  // namespace

void prepareConsole() {
  // Bytes that reach the console through other roads (a C runtime write) are read as UTF-8 too.
  // The user's code pages come back when the process ends normally.
  if (savedOutputCodePage != 0) return;
  savedInputCodePage = GetConsoleCP();
  savedOutputCodePage = GetConsoleOutputCP();
  if (savedOutputCodePage == 0) return;  // no console attached
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  std::atexit(restoreCodePagesAtExit);
}

void windows::restoreConsoleCodePages() noexcept {
  if (savedInputCodePage != 0) SetConsoleCP(savedInputCodePage);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, which loses characters; the wide command
  // line has them all.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(windows::toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

void writeStandardOutput(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, base::terminalSafeText(text)); }

void writeStandardError(std::string_view text) { writeTo(STD_ERROR_HANDLE, base::terminalSafeText(text)); }

void writePrompt(std::string_view text) {
  writeStandardOutput(text);
  if (standardOutputIsTerminal() || !standardInputIsTerminal()) return;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  writeToHandle(console, base::terminalSafeText(text));
  CloseHandle(console);
}

bool readConsoleLine() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  if (isConsole(input)) {
    // Wide reads: byte reads of a UTF-8 console end early on some systems at a non-ASCII letter.
    for (;;) {
      wchar_t unit = 0;
      DWORD read = 0;
      if (!ReadConsoleW(input, &unit, 1, &read, nullptr) || read == 0) return false;
      if (unit == L'\n') return true;
    }
  }
  // One byte at a time, so nothing after the line is taken from a pipe.
  for (;;) {
    char byte = 0;
    DWORD read = 0;
    if (!ReadFile(input, &byte, 1, &read, nullptr) || read == 0) return false;
    if (byte == '\n') return true;
  }
}

bool standardInputIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool standardOutputIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool interfaceTerminalAvailable() {
  // The console the user sits at: one standard handle at least shows it (`tool < nul` typed at a
  // prompt). A process started with every handle redirected may still own a console nobody sees
  // (CREATE_NO_WINDOW); the interface would wait there for keys that never come.
  const bool userConsole = standardInputIsTerminal() || standardOutputIsTerminal() ||
                           isConsole(GetStdHandle(STD_ERROR_HANDLE));
  if (!userConsole) return false;
  // Then the console's own input, which the interface opens whatever was redirected.
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  const bool available = isConsole(input);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  return available;
}

void interruptProcess() { windows::onConsoleControl(CTRL_C_EVENT); }

}  // namespace platform
