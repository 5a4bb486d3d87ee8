// Holds a file open, or a folder's lock, as another program would, until told to let go:
//
//   hold_file <file> [read|all|none]
//   hold_file <folder> shared|exclusive
//
// The first form opens <file> for reading, letting others share it as the second argument says
// ("read", the default: others may only read it, as a loaded library is held; "all": others may also
// write, rename and delete it; "none": nobody else may open it). The second takes the folder's lock
// of that kind through the platform's file-system steps, as a deployment does. Either then writes
// "held <process id>" and a line end to standard output and holds on until a line (or the end of
// input) arrives on standard input. Status 0 when it held, 1 when the file could not be opened or the
// lock was busy or failed (said on standard output), 2 for a bad command line.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/file_system.h"
#include "platform/wide_text_windows.h"
#include "standard_io_windows.h"

using kvn_test::awaitLine;
using kvn_test::say;

namespace {

int holdLock(const std::string& path, platform::LockKind kind) {
  platform::FileSystem& files = platform::systemFileSystem();
  platform::Walked walked = files.openPath(path);
  if (walked.error.failed() || !walked.missing.empty() || !walked.leaf.empty()) {
    say("hold_file: cannot open " + path + ": " + walked.error.message() + "\n");
    return 1;
  }
  const platform::FolderLock lock = files.lock(walked.folders.back(), kind);
  for (platform::Folder& folder : walked.folders) files.closeFolder(folder);
  if (lock.error.failed() || lock.busy) {
    say(lock.busy ? std::string("busy\n") : "hold_file: " + lock.error.message() + "\n");
    return 1;
  }
  say("held " + std::to_string(GetCurrentProcessId()) + "\n");
  awaitLine();
  files.unlock(lock.handle);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  if (argc < 2 || argc > 3) {
    say("usage: hold_file <file> [read|all|none] | hold_file <folder> shared|exclusive\n");
    return 2;
  }
  const std::wstring sharing = argc == 3 ? argv[2] : L"read";
  if (sharing == L"shared" || sharing == L"exclusive") {
    return holdLock(platform::windows::toUtf8(argv[1]),
                    sharing == L"shared" ? platform::LockKind::Shared : platform::LockKind::Exclusive);
  }
  DWORD share = 0;
  if (sharing == L"read") {
    share = FILE_SHARE_READ;
  } else if (sharing == L"all") {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  } else if (sharing != L"none") {
    say("hold_file: sharing must be read, all, none, shared or exclusive\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say("hold_file: cannot open " + platform::windows::toUtf8(argv[1]) + ": error " + std::to_string(GetLastError()) +
        "\n");
    return 1;
  }
  say("held " + std::to_string(GetCurrentProcessId()) + "\n");
  awaitLine();
  CloseHandle(file);
  return 0;
}
