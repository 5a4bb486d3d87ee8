/*
 * Runs a helper program with its standard output and error merged onto one pipe and its standard
 * input on another, keeping the test's ends in members that await, type, wait and kill use. When
 * the pipes or the start fail, the constructor leaves process_ null, so each later call checks its
 * handle first. wait drains the output before it blocks on the process, and ended_ tells the
 * destructor whether a kill is still needed.
 */
#include "child_process_windows.h"

#include "platform/executable_path.h"
#include "platform/wide_text_windows.h"
#include "support/command_line_windows.h"

namespace kvn_test {

using platform::windows::toWide;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder) {
  // Both pipes are made inheritable so the child can receive its ends; the ends the test keeps
  // lose that flag just below.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return;
  }
  // The test's own ends stay with the test.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  output_ = outRead;
  input_ = inWrite;

  // The program is quoted as the first word because the child sees this whole line as its
  // arguments, while the separate application path decides what is run.
  std::wstring commandLine = quotedArgument(toWide(program));
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(toWide(argument));
  const std::wstring application = toWide(program);
  const std::wstring where = toWide(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = outWrite;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     folder.empty() ? nullptr : where.c_str(), &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
  } else {
    // On failure the reason goes into output, so a test that prints output shows why, and
    // started() stays false.
    output = "cannot start " + program + ": error " + std::to_string(GetLastError());
  }
  // The child's ends are the child's: once it ends, reading the output meets its end.
  CloseHandle(outWrite);
  CloseHandle(inRead);
}

ChildProcess::~ChildProcess() {
  // A child that is still running is terminated before its handle is closed, so no helper outlives
  // its test.
  if (process_ != nullptr && !ended_) kill();
  if (process_ != nullptr) CloseHandle(process_);
  if (output_ != nullptr) CloseHandle(output_);
  if (input_ != nullptr) CloseHandle(input_);
}

bool ChildProcess::await(const std::string& text) {
  char buffer[512];
  while (output.find(text) == std::string::npos) {
    DWORD read = 0;
    // A failed or zero-byte read means every write end of the pipe has closed, and await gives
    // false; it also gives false when no pipe was made.
    if (output_ == nullptr || !ReadFile(output_, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
    output.append(buffer, read);
  }
  return true;
}

void ChildProcess::type(const std::string& text) {
  DWORD written = 0;
  if (input_ != nullptr) WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

unsigned long ChildProcess::wait() {
  await(std::string(1, '\0'));  // never comes: reads to the end
  // Returns all bits set when no child was started.
  if (process_ == nullptr) return ~0ul;
  // Reading to the end first means a child writing a lot is never left blocked on a full pipe
  // while the test waits for it to exit.
  WaitForSingleObject(process_, INFINITE);
  ended_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

void ChildProcess::kill() {
  if (process_ == nullptr) return;
  // Exit code 1 is what a later wait reports; waiting here makes sure the process has ended before
  // kill returns.
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
  ended_ = true;
}

std::string testProgramFolder() {
  const std::string self = platform::executablePath();
  // Cuts at the last backslash or slash: C:\t\run.exe gives C:\t. With no separator, find_last_of
  // gives npos and substr returns the whole path.
  return self.substr(0, self.find_last_of("\\/"));
}

}  // namespace kvn_test
