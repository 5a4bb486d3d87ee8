// Holds a file open as another program would, until told to let go:
//
//   hold_file <file> [read|all|none]
//
// opens <file> for reading, letting others share it as the second argument says ("read", the default:
// others may only read it, as a loaded library is held; "all": others may also write, rename and
// delete it; "none": nobody else may open it), then writes "held <process id>" and a line end to standard
// output and keeps the file open until a line (or the end of input) arrives on standard input.
// Status 0 when it held the file, 1 when the file could not be opened, 2 for a bad command line.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/wide_text_windows.h"
#include "standard_io_windows.h"

using kvn_test::awaitLine;
using kvn_test::say;

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  if (argc < 2 || argc > 3) {
    say("usage: hold_file <file> [read|all|none]\n");
    return 2;
  }
  const std::wstring sharing = argc == 3 ? argv[2] : L"read";
  DWORD share = 0;
  if (sharing == L"read") {
    share = FILE_SHARE_READ;
  } else if (sharing == L"all") {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  } else if (sharing != L"none") {
    say("hold_file: sharing must be read, all or none\n");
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
