/*
 * Makes a uniquely named scratch directory under the user's temporary path, lets tests create,
 * read, flag and count entries in it by relative name, and deletes it recursively on destruction.
 * Every accessor joins the name onto the UTF-8 path_ through at() and converts the result to a
 * wide path for the Win32 call. Folder names combine the process id with a process-wide atomic
 * counter, so parallel processes and successive folders never share a name.
 */
#include "temp_folder_windows.h"

#include <atomic>
#include <stdexcept>

#include "platform/wide_text_windows.h"

namespace kvn_test {

namespace {

using platform::windows::toUtf8;
using platform::windows::toWidePath;

// Deletes a directory tree depth-first and ignores every failure. Reparse-point directories (links
// and junctions) are removed as entries without descending into them, so the directory a link
// points to is left untouched.
void removeTree(const std::wstring& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      // DeleteFileW and RemoveDirectoryW refuse read-only entries, so the flag is cleared before
      // each entry is removed.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
        removeTree(child);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // By now the folder should be empty; its own read-only flag is cleared so the final removal can
  // succeed.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH + 1];
  // The returned length excludes the terminator, and the temp path ends in a backslash, so the
  // name is appended directly, as in "C:\Temp\" + "kvn-test-1234-0".
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  path_ = toUtf8(std::wstring(base, length)) + "kvn-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++);
  // Fails and throws if the name already exists.
  if (!CreateDirectoryW(toWidePath(path_).c_str(), nullptr)) throw std::runtime_error("cannot create " + path_);
}

TempFolder::~TempFolder() { removeTree(toWidePath(path_)); }

std::string TempFolder::at(std::string_view name) const {
  // An empty name yields the folder itself, which is what countEntries() uses by default.
  return name.empty() ? path_ : path_ + "\\" + std::string(name);
}

void TempFolder::writeFile(std::string_view name, std::string_view content) const {
  // CREATE_ALWAYS truncates an existing file, and share mode 0 blocks other opens while writing.
  HANDLE file = CreateFileW(toWidePath(at(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + at(name));
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

std::string TempFolder::readFile(std::string_view name) const {
  HANDLE file = CreateFileW(toWidePath(at(name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Returns a marker instead of throwing, so a test's comparison fails with visible text.
  if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
  CloseHandle(file);
  return content;
}

void TempFolder::makeFolder(std::string_view name) const {
  if (!CreateDirectoryW(toWidePath(at(name)).c_str(), nullptr)) throw std::runtime_error("cannot create " + at(name));
}

void TempFolder::setReadOnly(std::string_view name, bool readOnly) const {
  SetFileAttributesW(toWidePath(at(name)).c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

bool TempFolder::isReadOnly(std::string_view name) const {
  const DWORD attributes = GetFileAttributesW(toWidePath(at(name)).c_str());
  // A missing entry counts as not read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

int TempFolder::countEntries(std::string_view name) const {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((toWidePath(at(name)) + L"\\*").c_str(), &data);
  // A missing folder counts as empty.
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    const std::wstring_view entry = data.cFileName;
    if (entry != L"." && entry != L"..") ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

bool symbolicLinksWork() {
  TempFolder folder;
  folder.writeFile("target", "x");
  const std::wstring link = toWidePath(folder.at("link"));
  // The relative target resolves against the link's own directory; the unprivileged flag allows
  // creation without elevation where the system permits it.
  if (!CreateSymbolicLinkW(link.c_str(), L"target", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace kvn_test
