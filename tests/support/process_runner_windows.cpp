/*
 * Starts the program with CreateProcessW, handing it inheritable scratch files instead of pipes as
 * standard input, output and error, waits for it up to the time limit, then reads output and error
 * back from the start of those files. Each argument goes through quotedArgument so the program's C
 * runtime splits the command line back into the same arguments. On timeout the process is
 * terminated and waited for; a start that fails leaves status -1 and puts the system error number
 * in the error text.
 */
#include <windows.h>

#include "platform/wide_text_windows.h"
#include "support/command_line_windows.h"
#include "support/process_runner.h"

namespace kvn_test {

namespace {

using platform::windows::toUtf8;
using platform::windows::toWide;

// A scratch file the child inherits, removed when the last handle closes. The child's writes move
// the shared file position, so the parent reads it back from the start.
HANDLE scratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  GetTempFileNameW(folder, L"kvn", 0, name);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string readFromStart(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
  return content;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  ProcessResult result;
  HANDLE in = INVALID_HANDLE_VALUE;
  if (options.input) {
    in = scratchFile();
    DWORD written = 0;
    WriteFile(in, options.input->data(), static_cast<DWORD>(options.input->size()), &written, nullptr);
    // The write left the shared position at the end, so it is rewound for the program to read from
    // the first byte.
    SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE out = scratchFile();
  HANDLE err = scratchFile();

  // The first word of the command line is argv[0] (programName when given), while the application
  // name is the file actually run.
  std::wstring commandLine = quotedArgument(toWide(options.programName.value_or(program)));
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(toWide(argument));
  const std::wstring application = toWide(program);
  const std::wstring folder = toWide(options.folder);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Inheriting handles (TRUE) is what lets the three scratch files reach the child through
  // STARTF_USESTDHANDLES.
  if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     folder.c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    // The limit is taken in milliseconds: the default 30 s gives 30000.
    const DWORD limit = static_cast<DWORD>(options.limit.count());
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
      result.timedOut = true;
      TerminateProcess(process.hProcess, 1);
      // Waiting after TerminateProcess makes sure the process has ended before its files are read
      // back.
      WaitForSingleObject(process.hProcess, INFINITE);
    } else {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.status = static_cast<int>(code);
    }
    CloseHandle(process.hProcess);
    result.out = readFromStart(out);
    result.err = readFromStart(err);
  } else {
    result.err = "cannot start " + program + ": error " + std::to_string(GetLastError());
  }
  // A handle that failed to open is INVALID_HANDLE_VALUE and is skipped; closing the scratch
  // handles lets the delete-on-close files go.
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return result;
}

}  // namespace kvn_test
