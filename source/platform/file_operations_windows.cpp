#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform::files {

namespace {

using windows::systemError;
using windows::toWidePath;

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope, unless closed before.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  bool close() {
    const BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(toWidePath(path).c_str()); }

bool isAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool isLink(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Follows a chain of symbolic links to the path that finally names a file (which may not exist yet).
std::string finalTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    if (!isLink(path)) return path;
    const LinkText link = readLink(path);
    if (link.error.failed()) return path;
    path = isAbsolute(link.text) ? link.text : joinPath(parentFolder(path), link.text);
  }
  return path;  // a loop: opening it reports the failure
}

// A new, empty temporary file in `folder`, open for writing and shared with nobody.
HANDLE createTemporaryFile(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    name = joinPath(folder, ".kvn-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp");
    HANDLE handle = CreateFileW(toWidePath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
}

Error copyContent(HANDLE in, HANDLE out, const std::string& source, const std::string& destination) {
  std::vector<char> buffer(std::size_t{256} << 10);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return systemError("read", source, GetLastError());
    }
    if (read == 0) return Error::success();
    DWORD done = 0;
    while (done < read) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.data() + done, read - done, &written, nullptr)) {
        return systemError("write", destination, GetLastError());
      }
      done += written;
    }
  }
}

// The read-only attribute is the one permission bit Windows keeps: set when no write bit is.
Error setReadOnly(HANDLE file, bool readOnly, const std::string& path) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  return Error::success();
}

void removeTemporaryFile(const std::string& name) {
  const std::wstring wide = toWidePath(name);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file cannot be deleted
  DeleteFileW(wide.c_str());
}

// The reparse data of a symbolic link or a junction, laid out as the system returns it.
struct ReparseData {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
};
constexpr ULONG symlinkFlagRelative = 1;

}  // namespace

Error makeFolders(const std::string& path, unsigned permissions) {
  const std::wstring wide = toWidePath(path);
  DWORD error = ERROR_SUCCESS;
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
      const std::string parent = parentFolder(path);
      if (parent != path) {
        if (Error made = makeFolders(parent, permissions); made.failed()) return made;
        error = CreateDirectoryW(wide.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
      }
    }
  }
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error::success();
  }
  if (error != ERROR_SUCCESS) return systemError("mkdir", path, error);
  return (permissions & 0200) ? Error::success() : setPermissions(path, permissions);
}

Error setPermissions(const std::string& path, unsigned permissions) {
  const std::wstring wide = toWidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return systemError("chmod", path, GetLastError());
  const DWORD wanted = (permissions & 0200) ? (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                                            : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == attributes) return Error::success();
  if (!SetFileAttributesW(wide.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted)) {
    return systemError("chmod", path, GetLastError());
  }
  return Error::success();
}

Error copyFile(const std::string& source, const std::string& destination) {
  Handle in(CreateFileW(toWidePath(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return systemError("open", source, GetLastError());
  BY_HANDLE_FILE_INFORMATION sourceInfo{};
  if (!GetFileInformationByHandle(in.get(), &sourceInfo)) return systemError("stat", source, GetLastError());

  // Probe an existing destination for what the rename will need (writing and replacing): a
  // folder, a read-only file or a file held open elsewhere fails here, before anything changes.
  const std::string target = finalTarget(destination);
  const DWORD targetAttributes = attributesOf(target);
  const DWORD targetError = targetAttributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
    Handle probe(CreateFileW(toWidePath(target).c_str(), GENERIC_WRITE | DELETE, shareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) return systemError("open", destination, GetLastError());
  } else if (!windows::isMissingError(targetError)) {
    return systemError("open", destination, targetError);
  }

  std::string temporary;
  Handle out(createTemporaryFile(parentFolder(target), temporary));
  if (!out.valid()) return systemError("open", destination, GetLastError());
  Error result = copyContent(in.get(), out.get(), source, destination);
  const bool readOnly = (sourceInfo.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (result.ok() && readOnly) result = setReadOnly(out.get(), true, destination);
  if (!out.close() && result.ok()) result = systemError("close", destination, GetLastError());
  if (result.ok() && !MoveFileExW(toWidePath(temporary).c_str(), toWidePath(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    result = systemError("rename", destination, GetLastError());
  }
  if (result.failed()) removeTemporaryFile(temporary);
  return result;
}

LinkText readLink(const std::string& path) {
  LinkText link;
  Handle file(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    link.error = systemError("readlink", path, GetLastError());
    return link;
  }
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    link.error = systemError("readlink", path, GetLastError());
    return link;
  }
  ReparseData data{};
  std::memcpy(&data, buffer.data(), std::min<std::size_t>(sizeof data, returned));
  // Symbolic links carry a flags word before the names; junctions do not.
  std::size_t names = sizeof data;
  ULONG flags = 0;
  if (data.tag == IO_REPARSE_TAG_SYMLINK) {
    std::memcpy(&flags, buffer.data() + names, sizeof flags);
    names += sizeof flags;
  } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    link.error = systemError("readlink", path, ERROR_NOT_A_REPARSE_POINT);
    return link;
  }
  const std::size_t begin = names + data.substituteNameOffset;
  if (begin + data.substituteNameLength > returned) {
    link.error = systemError("readlink", path, ERROR_INVALID_REPARSE_DATA);
    return link;
  }
  std::wstring text(data.substituteNameLength / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), buffer.data() + begin, data.substituteNameLength);
  // An absolute target is stored in the system's own form: "\??\C:\x" or "\??\UNC\host\share".
  if (!(flags & symlinkFlagRelative) && text.rfind(L"\\??\\", 0) == 0) {
    text.erase(0, 4);
    if (text.rfind(L"UNC\\", 0) == 0) text.replace(0, 4, L"\\\\");
  }
  link.text = windows::toUtf8(text);
  return link;
}

Error makeLink(const std::string& text, const std::string& path) {
  std::string target = text;
  for (char& c : target) {
    if (c == '/') c = '\\';
  }
  // A link to a folder must say so when it is made; what it names is looked up beside the link.
  const std::string named = isAbsolute(target) ? target : joinPath(parentFolder(path), target);
  const DWORD namedAttributes = attributesOf(named);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (namedAttributes != INVALID_FILE_ATTRIBUTES && (namedAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  const std::wstring wideTarget = windows::toWide(target);
  const std::wstring widePath = toWidePath(path);
  bool made = CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), flags);
  DWORD error = made ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_INVALID_PARAMETER) {
    // Systems before developer mode existed refuse the unprivileged flag itself.
    flags &= ~static_cast<DWORD>(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    made = CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), flags);
    error = made ? ERROR_SUCCESS : GetLastError();
  }
  if (!made) return systemError("symlink", path, error);
  // Some compatibility layers (Wine among them) report success without making a link; a link
  // that is not there must fail the run rather than vanish from the copy.
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return systemError("symlink", path, ERROR_NOT_SUPPORTED);
  }
  return Error::success();
}

}  // namespace platform::files
