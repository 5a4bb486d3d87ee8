#include "platform/file_in_use_windows.h"

#include <windows.h>
#include <restartmanager.h>

#include <memory>

#include "platform/wide_text_windows.h"

namespace platform::windows {

namespace {

// Programs named in one message; a longer list ends with how many more there are.
constexpr std::size_t namesShown = 4;
// The list may grow between asking for its length and fetching it; asked again this often at most.
constexpr int listAttempts = 3;

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR[]);
using EndSession = DWORD(WINAPI*)(DWORD);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT, LPCWSTR[]);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);

template <typename Function>
Function entryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The Restart Manager from the system folder only: the tool runs elevated from wherever it was
// unpacked, and a library of that name beside it must never be loaded.
struct RestartManager {
  RestartManager() {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return;
    const std::wstring path = std::wstring(folder, length) + L"\\rstrtmgr.dll";
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return;
    start = entryPoint<StartSession>(module, "RmStartSession");
    end = entryPoint<EndSession>(module, "RmEndSession");
    registerResources = entryPoint<RegisterResources>(module, "RmRegisterResources");
    getList = entryPoint<GetList>(module, "RmGetList");
  }
  ~RestartManager() {
    if (module != nullptr) FreeLibrary(module);
  }
  RestartManager(const RestartManager&) = delete;
  RestartManager& operator=(const RestartManager&) = delete;
  bool usable() const { return start != nullptr && end != nullptr && registerResources != nullptr && getList != nullptr; }

  HMODULE module = nullptr;
  StartSession start = nullptr;
  EndSession end = nullptr;
  RegisterResources registerResources = nullptr;
  GetList getList = nullptr;
};

std::vector<RM_PROCESS_INFO> holdersOf(const RestartManager& manager, const std::wstring& path) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (manager.start(&session, 0, key) != ERROR_SUCCESS) return {};
  const struct Ended {
    const RestartManager& manager;
    DWORD session;
    ~Ended() { manager.end(session); }
  } ended{manager, session};
  LPCWSTR files[] = {path.c_str()};
  if (manager.registerResources(session, 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
  std::vector<RM_PROCESS_INFO> found;
  for (int attempt = 0; attempt < listAttempts; ++attempt) {
    UINT needed = 0;
    UINT count = static_cast<UINT>(found.size());
    DWORD reasons = 0;
    const DWORD result = manager.getList(session, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
    if (result == ERROR_SUCCESS) {
      found.resize(count < found.size() ? count : found.size());
      return found;
    }
    if (result != ERROR_MORE_DATA) return {};
    found.resize(needed);
  }
  return {};
}

// The file name of the program a process runs, when this process may ask and the process is still the
// one the Restart Manager saw (its id not given to another since).
std::string imageName(const RM_UNIQUE_PROCESS& process) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.dwProcessId);
  if (handle == nullptr) return {};
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool same = GetProcessTimes(handle, &created, &exited, &kernel, &user) &&
                    CompareFileTime(&created, &process.ProcessStartTime) == 0;
  const bool named = same && QueryFullProcessImageNameW(handle, 0, path.data(), &length);
  CloseHandle(handle);
  if (!named) return {};
  path.resize(length);
  return toUtf8(path.substr(path.find_last_of(L"\\/") + 1));
}

}  // namespace

std::vector<ProgramHolding> programsHolding(const std::string& path) {
  const RestartManager manager;
  if (!manager.usable()) return {};
  // The Restart Manager takes the path as the user writes it, without the long-path prefix.
  const std::wstring full = withoutLongPathPrefix(toWidePath(path));
  std::vector<ProgramHolding> programs;
  for (const RM_PROCESS_INFO& info : holdersOf(manager, full)) {
    std::string name = imageName(info.Process);
    if (name.empty()) name = toUtf8(info.strAppName);
    if (name.empty()) name = "a program";
    programs.push_back({std::move(name), info.Process.dwProcessId});
  }
  return programs;
}

std::string inUseText(std::string_view operation, std::string_view path, const std::vector<ProgramHolding>& programs) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": the file is in use by another program";
  for (std::size_t i = 0; i < programs.size() && i < namesShown; ++i) {
    text += i == 0 ? ": " : ", ";
    text += programs[i].name + " (process " + std::to_string(programs[i].processId) + ")";
  }
  if (programs.size() > namesShown) text += " and " + std::to_string(programs.size() - namesShown) + " more";
  return text;
}

base::Error inUseError(std::string_view operation, const std::string& path) {
  return base::Error::failure(inUseText(operation, path, programsHolding(path)));
}

bool heldOpenElsewhere(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  // Asking to delete, or else to read, while sharing nothing: refused as a sharing violation exactly
  // when another handle has the file open for reading, writing or deleting.
  for (const DWORD access : {DWORD{DELETE}, DWORD{GENERIC_READ}}) {
    HANDLE file = CreateFileW(wide.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return false;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION) return true;
  }
  return false;
}

}  // namespace platform::windows
