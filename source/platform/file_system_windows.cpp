// The file-system steps of a copy transaction, Windows side. Every folder is a handle held without
// FILE_SHARE_DELETE, so nobody can rename or remove it while the run holds it; entries are opened
// relative to it (NtCreateFile with a root folder), renamed relative to it (NtSetInformationFile)
// and deleted through their own handle. Where the system takes only a path (ReplaceFileW, the
// Restart Manager, CreateSymbolicLinkW), the path is the held folder's final path: the folder cannot
// move while it is held, so the path still leads into it.

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/file_in_use_windows.h"
#include "platform/file_system.h"
#include "platform/full_path.h"
#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

using windows::systemError;
using windows::toWidePath;

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder shares reading and writing, never deleting: it cannot be renamed or removed meanwhile.
constexpr DWORD folderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD chunkSize = DWORD{1} << 20;
constexpr DWORD unknownLengthChunk = DWORD{64} << 10;
// Attributes a file's place carries, whatever content is put there: the new file keeps them.
constexpr DWORD placeAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// What a held folder is opened for, the most first: listing, walking through, its attributes (its
// bits) and its owner. A folder this user may not change is held without the right to change its
// attributes; one it may not list, for walking through only.
constexpr ACCESS_MASK folderAccess[] = {
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
    FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
};
constexpr int linkHops = 40;
// Marks, among the elements left to walk, where the elements of a link's text end: the folder
// reached there is shown by the link's own path, the one the user knows.
constexpr wchar_t linkEndMark = L'\0';

// NT status codes the steps tell apart (ntstatus.h does not mix with windows.h).
constexpr NTSTATUS statusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS statusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);

HANDLE nativeOf(Handle handle) { return reinterpret_cast<HANDLE>(handle.value); }
Handle handleOf(HANDLE native) { return Handle{reinterpret_cast<std::intptr_t>(native)}; }

// Closes a handle when it goes out of scope, unless it was handed on.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(INVALID_HANDLE_VALUE); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The native calls that open and rename relative to a folder handle and list a folder by name; from
// ntdll, which every process has loaded, so the program imports nothing more.
using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                            FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
struct Native {
  decltype(&NtCreateFile) createFile = nullptr;
  decltype(&NtSetInformationFile) setInformation = nullptr;
  QueryDirectoryFile queryDirectory = nullptr;
  decltype(&RtlNtStatusToDosError) toWin32 = nullptr;

  Native() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    load(ntdll, "NtCreateFile", createFile);
    load(ntdll, "NtSetInformationFile", setInformation);
    load(ntdll, "NtQueryDirectoryFile", queryDirectory);
    load(ntdll, "RtlNtStatusToDosError", toWin32);
  }
  template <typename Function>
  static void load(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  DWORD win32(NTSTATUS status) const { return toWin32 == nullptr ? ERROR_GEN_FAILURE : toWin32(status); }
};

const Native& native() {
  static const Native calls;
  return calls;
}

// The counted form of a name the native calls take. The name must outlive it.
UNICODE_STRING countedName(const std::wstring& name) {
  UNICODE_STRING counted;
  counted.Buffer = const_cast<PWSTR>(name.c_str());
  counted.Length = static_cast<USHORT>(std::min<std::size_t>(name.size() * sizeof(wchar_t), 0xFFFE));
  counted.MaximumLength = counted.Length;
  return counted;
}

struct Opening {
  OwnedHandle handle;
  DWORD error = ERROR_SUCCESS;  // when handle is not valid
};

// Opens `name` of the open folder `folder` (an empty name: the folder itself, a second handle).
// `options` are NtCreateFile's (FILE_DIRECTORY_FILE and the like); synchronous, so reads and writes go
// from the handle's own offset.
Opening openAt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options, ULONG attributes = 0) {
  Opening opening;
  if (native().createFile == nullptr) {
    opening.error = ERROR_PROC_NOT_FOUND;
    return opening;
  }
  // A name with a separator would reach past the folder; entries never have one.
  if (name.find_first_of(L"\\/") != std::wstring::npos) {
    opening.error = ERROR_INVALID_NAME;
    return opening;
  }
  UNICODE_STRING counted = countedName(name);
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &counted, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status =
      native().createFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
                          options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (status < 0) {
    opening.error = native().win32(status);
  } else {
    opening.handle.reset(opened);
  }
  return opening;
}

// A held folder: `name` of `folder` opened as it stands (a link there opened as the link), with the
// most of folderAccess this user is given.
Opening openFolderAt(HANDLE folder, const std::wstring& name) {
  Opening opening;
  for (const ACCESS_MASK access : folderAccess) {
    opening = openAt(folder, name, access, folderShare, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (opening.handle.valid() || opening.error != ERROR_ACCESS_DENIED) break;
  }
  return opening;
}

// A held folder by its whole path: the top of a walk (a drive's root, a share).
Opening openFolderByPath(const std::wstring& path) {
  Opening opening;
  for (const ACCESS_MASK access : folderAccess) {
    opening.handle.reset(CreateFileW(path.c_str(), access, folderShare, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    opening.error = opening.handle.valid() ? ERROR_SUCCESS : GetLastError();
    if (opening.handle.valid() || opening.error != ERROR_ACCESS_DENIED) break;
  }
  return opening;
}

Cause causeOf(DWORD code) {
  if (windows::isMissingError(code)) return Cause::Missing;
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return Cause::Exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return Cause::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Cause::Denied;
    case ERROR_DIRECTORY:
      return Cause::NotFolder;
    default:
      return Cause::Other;
  }
}

// The final path of an open file or folder, in the system's "\\?\" form; empty when it has none.
std::wstring finalPathOf(HANDLE handle, DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

// The path the Restart Manager and the path-only calls take for the entry `name` of `folder`.
std::wstring systemPathOf(const Folder& folder, const std::string& name) {
  std::wstring path = finalPathOf(nativeOf(folder.handle));
  if (path.empty()) return toWidePath(entryPath(folder, name));
  if (!name.empty()) {
    if (path.back() != L'\\') path += L'\\';
    path += windows::toWide(name);
  }
  return path;
}

// The failure of an operation on the entry `name` of `folder`: the system's text, or, for a file
// another program holds open, that it is in use and by which program.
base::Error errorAt(std::string_view operation, const Folder& folder, const std::string& name, DWORD code) {
  const std::string shown = entryPath(folder, name);
  if (causeOf(code) != Cause::InUse) return systemError(operation, shown, code);
  const std::string lookup = windows::toUtf8(windows::withoutLongPathPrefix(systemPathOf(folder, name)));
  return base::Error::failure(windows::inUseText(operation, shown, windows::programsHolding(lookup)));
}

Outcome failedAt(std::string_view operation, const Folder& folder, const std::string& name, DWORD code) {
  return {errorAt(operation, folder, name, code), causeOf(code)};
}

Opened openFailedAt(std::string_view operation, const Folder& folder, const std::string& name, DWORD code) {
  Opened opened;
  opened.error = errorAt(operation, folder, name, code);
  opened.cause = causeOf(code);
  return opened;
}

// Whether another handle holds the entry `name` of `folder` open in a way that shares nothing with a
// new one: asked after a refused change, to tell a file in use from one this user may not change.
bool heldElsewhere(const Folder& folder, const std::string& name) {
  const std::wstring wide = windows::toWide(name);
  for (const ACCESS_MASK access : {ACCESS_MASK{DELETE}, ACCESS_MASK{FILE_GENERIC_READ}}) {
    const Opening opening = openAt(nativeOf(folder.handle), wide, access, 0, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (opening.handle.valid()) return false;
    if (opening.error == ERROR_SHARING_VIOLATION) return true;
  }
  return false;
}

// Whatever code the system chose for a refused change (a replace or rename over an open file is
// "access denied"), the file is then open elsewhere in a way that shares nothing with a new handle.
bool refusedBecauseHeld(DWORD code, const Folder& folder, const std::string& name) {
  if (causeOf(code) == Cause::InUse) return true;
  return (code == ERROR_ACCESS_DENIED || code == ERROR_UNABLE_TO_REMOVE_REPLACED) && heldElsewhere(folder, name);
}

// The read-only attribute is the one permission bit Windows keeps: set when no write bit is.
bool readOnlyBits(unsigned bits) { return (bits & 0200) == 0; }
unsigned bitsOf(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) ? 0555u : 0777u; }

bool isLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

DWORD attributesOf(HANDLE handle, DWORD& tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    tag = 0;
    return INVALID_FILE_ATTRIBUTES;
  }
  tag = info.ReparseTag;
  return info.FileAttributes;
}

base::Error setReadOnly(HANDLE file, bool readOnly, const std::string& path) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  FILE_BASIC_INFO change{};  // times left as they are (0)
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) {
    return systemError("chmod", path, GetLastError());
  }
  return {};
}

// Takes the read-only mark off an open entry for a change the mark forbids (deleting it), and puts
// it back unless told the change was made: a change that fails leaves the entry as it was.
class ReadOnlyLiftedAt {
 public:
  explicit ReadOnlyLiftedAt(HANDLE entry) : entry_(entry) {
    FILE_BASIC_INFO info{};
    lifted_ = GetFileInformationByHandleEx(entry, FileBasicInfo, &info, sizeof info) &&
              (info.FileAttributes & FILE_ATTRIBUTE_READONLY) && setReadOnly(entry, false, {}).ok();
  }
  ReadOnlyLiftedAt(const ReadOnlyLiftedAt&) = delete;
  ReadOnlyLiftedAt& operator=(const ReadOnlyLiftedAt&) = delete;
  ~ReadOnlyLiftedAt() {
    if (lifted_) setReadOnly(entry_, true, {});
  }
  void changed() { lifted_ = false; }

 private:
  HANDLE entry_;
  bool lifted_ = false;
};

// The same for a path, for the one change the system makes by path only (ReplaceFileW).
class ReadOnlyLifted {
 public:
  explicit ReadOnlyLifted(const std::wstring& path) : path_(path), attributes_(GetFileAttributesW(path.c_str())) {
    lifted_ = attributes_ != INVALID_FILE_ATTRIBUTES && (attributes_ & FILE_ATTRIBUTE_READONLY) &&
              SetFileAttributesW(path.c_str(), attributes_ & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  ReadOnlyLifted(const ReadOnlyLifted&) = delete;
  ReadOnlyLifted& operator=(const ReadOnlyLifted&) = delete;
  ~ReadOnlyLifted() {
    if (lifted_) SetFileAttributesW(path_.c_str(), attributes_);
  }
  void changed() { lifted_ = false; }

 private:
  const std::wstring& path_;
  DWORD attributes_;
  bool lifted_ = false;
};

// Marks an open entry for deletion: it goes when its last handle closes.
DWORD markDeleted(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) return GetLastError();
  return ERROR_SUCCESS;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return {info.dwVolumeSerialNumber, index, index != 0};
}

// The status of an open file or folder, as itself (a link opened as the link).
DWORD statusOfHandle(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
  DWORD tag = 0;
  const DWORD attributes = attributesOf(handle, tag);
  status = FileStatus{};
  if (attributes != INVALID_FILE_ATTRIBUTES && isLinkTag(attributes, tag)) {
    status.kind = FileKind::Symlink;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::Folder;
  } else {
    status.kind = GetFileType(handle) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
  }
  status.permissions = bitsOf(info.dwFileAttributes);
  status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  status.identity = identityOf(info);
  return ERROR_SUCCESS;
}

// One entry of a folder as the folder's listing shows it, asked by name: what the entry is without
// opening it (a link is not followed; a system that follows Unix links when it opens them, Wine,
// still marks them here).
struct ListedEntry {
  DWORD error = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND when the folder has no such entry
  DWORD attributes = 0;
  DWORD tag = 0;
  std::uint64_t size = 0;
  std::uint64_t index = 0;
};

ListedEntry listedEntry(HANDLE folder, const std::string& name) {
  ListedEntry entry;
  // A second handle of the folder of its own: a listing by name fixes the name for the handle.
  const Opening listing = openAt(folder, L"", FILE_LIST_DIRECTORY, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
  if (!listing.handle.valid() || native().queryDirectory == nullptr) {
    entry.error = listing.handle.valid() ? ERROR_PROC_NOT_FOUND : listing.error;
    return entry;
  }
  const std::wstring wide = windows::toWide(name);
  UNICODE_STRING mask = countedName(wide);
  alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 520 * sizeof(wchar_t)];
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = native().queryDirectory(listing.handle.get(), nullptr, nullptr, nullptr, &io, buffer,
                                                  sizeof buffer, FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
  if (status == statusNoSuchFile || status == statusNoMoreFiles) {
    entry.error = ERROR_FILE_NOT_FOUND;
    return entry;
  }
  if (status < 0) {
    entry.error = native().win32(status);
    return entry;
  }
  const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);
  entry.attributes = info->FileAttributes;
  entry.tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
  entry.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
  entry.index = static_cast<std::uint64_t>(info->FileId.QuadPart);
  return entry;
}

FileKind kindOf(DWORD attributes, DWORD tag) {
  if (isLinkTag(attributes, tag)) return FileKind::Symlink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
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

// The text of the link open at `link`; `path` names it in a failure.
LinkText linkTextOf(HANDLE link, const std::string& path) {
  LinkText result;
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                       &returned, nullptr)) {
    result.error = systemError("readlink", path, GetLastError());
    return result;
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
    result.error = systemError("readlink", path, ERROR_NOT_A_REPARSE_POINT);
    return result;
  }
  const std::size_t begin = names + data.substituteNameOffset;
  if (begin + data.substituteNameLength > returned) {
    result.error = systemError("readlink", path, ERROR_INVALID_REPARSE_DATA);
    return result;
  }
  std::wstring text(data.substituteNameLength / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), buffer.data() + begin, data.substituteNameLength);
  // An absolute target is stored in the system's own form: "\??\C:\x" or "\??\UNC\host\share".
  if (!(flags & symlinkFlagRelative) && text.rfind(L"\\??\\", 0) == 0) {
    text.erase(0, 4);
    if (text.rfind(L"UNC\\", 0) == 0) text.replace(0, 4, L"\\\\");
  }
  result.text = windows::toUtf8(text);
  return result;
}

// Whether the owner of the open entry is an administrator, the system, or the user this process
// runs as: the owners whose links an elevated process follows.
bool ownedByTrusted(HANDLE entry) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool trusted = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid);
  if (!trusted) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
      DWORD length = 0;
      if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
        trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
      }
      CloseHandle(token);
    }
  }
  LocalFree(descriptor);
  return trusted;
}

bool processElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  const bool known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length) != 0;
  CloseHandle(token);
  return known && elevation.TokenIsElevated != 0;
}

// The top of a Windows path and the elements below it: "C:\a\b" gives "C:\" and a, b; the extended,
// device and share forms keep their prefix as the top ("\\?\C:\", "\\?\UNC\host\share\",
// "\\host\share\", "\\?\Volume{...}\"). Empty `top` when the path has none of these.
struct PathParts {
  std::wstring top;
  std::deque<std::wstring> elements;
};

PathParts splitPath(const std::wstring& path) {
  PathParts parts;
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // Takes `count` elements after `from` into the top, with the separator after each.
  const auto takeTop = [&](std::size_t from, int count) -> std::size_t {
    std::size_t at = from;
    for (int taken = 0; taken < count; ++taken) {
      const std::size_t end = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(at), path.end(), separator) - path.begin();
      if (end == at) return std::wstring::npos;
      at = end < path.size() ? end + 1 : end;
    }
    parts.top = path.substr(0, at);
    std::replace(parts.top.begin(), parts.top.end(), L'/', L'\\');
    if (parts.top.back() != L'\\') parts.top += L'\\';
    return at;
  };
  std::size_t rest = std::wstring::npos;
  const bool doubled = path.size() > 2 && separator(path[0]) && separator(path[1]);
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) {
    rest = takeTop(0, 1);
  } else if (doubled && (path[2] == L'?' || path[2] == L'.') && path.size() > 4 && separator(path[3])) {
    const std::wstring_view after = std::wstring_view(path).substr(4);
    const bool share = after.size() > 4 && (after.substr(0, 3) == L"UNC" || after.substr(0, 3) == L"unc") &&
                       separator(after[3]);
    rest = takeTop(4, share ? 3 : 1);
  } else if (doubled) {
    rest = takeTop(2, 2);
  }
  if (rest == std::wstring::npos) {
    parts.top.clear();
    return parts;
  }
  for (std::size_t at = rest; at < path.size();) {
    const std::size_t end = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(at), path.end(), separator) - path.begin();
    std::wstring element = path.substr(at, end - at);
    if (!element.empty() && element != L".") parts.elements.push_back(std::move(element));
    at = end + 1;
  }
  return parts;
}

// The device of the volume the final path `path` lies on ("\\?\Volume{...}", else "\\.\X:"); empty
// when the system does not say (a network share).
std::wstring volumeDevice(const std::wstring& path) {
  wchar_t mountPoint[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), mountPoint, MAX_PATH + 1)) return {};
  std::wstring device(MAX_PATH + 1, L'\0');
  if (GetVolumeNameForVolumeMountPointW(mountPoint, device.data(), MAX_PATH + 1)) {
    device.resize(device.find(L'\0'));
  } else {
    const std::wstring plain = windows::withoutLongPathPrefix(mountPoint);
    if (plain.size() != 3 || plain[1] != L':') return {};
    device = L"\\\\.\\" + plain;
  }
  if (!device.empty() && device.back() == L'\\') device.pop_back();  // the volume, not its root folder
  return device;
}
// A file's access list, in the self-relative form the system hands out.
struct SecurityText {
  DWORD error = ERROR_SUCCESS;
  bool unavailable = false;  // nothing to carry: no list on this file system, or none this user may read
  std::vector<unsigned char> descriptor;
};

SecurityText accessListOf(HANDLE file) {
  SecurityText text;
  DWORD needed = 256;
  for (int attempt = 0; attempt < 4; ++attempt) {
    text.descriptor.resize(needed);
    if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, text.descriptor.data(), needed, &needed)) {
      return text;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_INSUFFICIENT_BUFFER) continue;
    text.unavailable = code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_ACCESS_DENIED;
    text.error = code;
    return text;
  }
  text.error = ERROR_INSUFFICIENT_BUFFER;
  return text;
}

// Whether two descriptors hold the same access list: present or not, protected or not, and the same
// entries in the same order.
bool sameAccessList(const std::vector<unsigned char>& one, const std::vector<unsigned char>& other) {
  const auto listOf = [](const std::vector<unsigned char>& descriptor, bool& present, bool& isProtected) -> PACL {
    PACL list = nullptr;
    BOOL listPresent = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    auto* sd = const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(descriptor.data()));
    GetSecurityDescriptorDacl(sd, &listPresent, &list, &defaulted);
    GetSecurityDescriptorControl(sd, &control, &revision);
    present = listPresent != FALSE;
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    return list;
  };
  const auto bytesOf = [](PACL list) {
    ACL_SIZE_INFORMATION size{};
    if (list == nullptr || !GetAclInformation(list, &size, sizeof size, AclSizeInformation)) return std::string();
    const auto* begin = reinterpret_cast<const char*>(list) + sizeof(ACL);
    return std::string(begin, size.AclBytesInUse - sizeof(ACL));
  };
  bool onePresent = false, otherPresent = false, oneProtected = false, otherProtected = false;
  const PACL oneList = listOf(one, onePresent, oneProtected);
  const PACL otherList = listOf(other, otherPresent, otherProtected);
  if (onePresent != otherPresent || oneProtected != otherProtected) return false;
  if ((oneList == nullptr) != (otherList == nullptr)) return false;
  return bytesOf(oneList) == bytesOf(otherList);
}

// --- Locks ----------------------------------------------------------------------------------------
// A folder's locks are named mutexes, `lockSlots` of them per folder, named for the folder's volume
// and number (the same for every spelling of its path). The system gives a mutex back when the
// process that owns it ends, however it ends (the next owner sees it abandoned, and takes it). A
// shared lock owns one free slot, an exclusive lock owns every slot; a lock that cannot have what it
// needs gives back what it took and is busy. A mutex belongs to the thread that took it, and takes it
// again for that thread without waiting: one thread of this process takes and gives back every one
// (so a lock may be given back from any thread), and a table of this process's own locks keeps two
// locks of one folder in this process from sharing a slot.
constexpr int lockSlots = 32;

// One thread that owns every mutex this process holds; the work is handed to it and waited for.
class LockKeeper {
 public:
  LockKeeper() : thread_(CreateThread(nullptr, 64 * 1024, &LockKeeper::serve, nullptr, 0, nullptr)) {}
  bool ready() const { return thread_ != nullptr; }
  void perform(const std::function<void()>& work) {
    Job job{&work, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (job.done == nullptr || !QueueUserAPC(&LockKeeper::run, thread_, reinterpret_cast<ULONG_PTR>(&job))) {
      if (job.done != nullptr) CloseHandle(job.done);
      work();  // no thread to hand it to: done here, on a thread that must then give it back itself
      return;
    }
    WaitForSingleObject(job.done, INFINITE);
    CloseHandle(job.done);
  }

 private:
  struct Job {
    const std::function<void()>* work;
    HANDLE done;
  };
  static DWORD WINAPI serve(void*) {
    for (;;) SleepEx(INFINITE, TRUE);
  }
  static void CALLBACK run(ULONG_PTR parameter) {
    auto* job = reinterpret_cast<Job*>(parameter);
    (*job->work)();
    SetEvent(job->done);
  }
  HANDLE thread_;
};

// A lock this process holds; its Handle points here.
struct HeldLock {
  std::wstring name;             // the folder's lock name
  std::vector<HANDLE> mutexes;   // the slots it owns
  std::vector<int> slots;
  bool exclusive = false;
  OwnedHandle folder;            // a second handle of the locked folder: the anchor of a flush
  DWORD volume = 0;              // the folder's volume serial number
};

// The slots of each folder this process holds, and whether it holds the folder exclusively.
struct ProcessLocks {
  std::map<std::wstring, std::set<int>> slots;
  std::set<std::wstring> exclusive;
};

// The volumes this process has tried to flush whole: their open device where that works.
struct VolumeFlush {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<OwnedHandle>> devices;  // empty handle: flushed file by file
};

HANDLE openSlot(const std::wstring& name, int slot) {
  const std::wstring slotName = name + L"-" + std::to_wstring(slot);
  // Every user's session sees a "Global\" name; where that namespace is closed, the session's own.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + slotName).c_str());
  if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + slotName).c_str());
  return mutex;
}

// Takes `slot` now, or answers false. An abandoned mutex (its owner ended) is taken all the same.
bool takeSlot(const std::wstring& name, int slot, std::vector<HANDLE>& mutexes, DWORD& error) {
  HANDLE mutex = openSlot(name, slot);
  if (mutex == nullptr) {
    error = GetLastError();
    return false;
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    mutexes.push_back(mutex);
    return true;
  }
  if (waited != WAIT_TIMEOUT) error = GetLastError();
  CloseHandle(mutex);
  return false;
}

void giveBack(std::vector<HANDLE>& mutexes) {
  for (HANDLE mutex : mutexes) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  mutexes.clear();
}

// Takes the slots `kind` needs of the folder named `name`, on the keeper's thread. False: busy, or
// `error` set.
bool takeLock(ProcessLocks& mine, HeldLock& lock, LockKind kind, DWORD& error) {
  std::set<int>& held = mine.slots[lock.name];
  if (mine.exclusive.count(lock.name) != 0 || (kind == LockKind::Exclusive && !held.empty())) return false;
  if (kind == LockKind::Shared) {
    for (int slot = 0; slot < lockSlots && error == ERROR_SUCCESS; ++slot) {
      if (held.count(slot) != 0 || !takeSlot(lock.name, slot, lock.mutexes, error)) continue;
      lock.slots.push_back(slot);
      held.insert(slot);
      return true;
    }
    return false;
  }
  for (int slot = 0; slot < lockSlots; ++slot) {
    if (!takeSlot(lock.name, slot, lock.mutexes, error)) {
      giveBack(lock.mutexes);
      return false;
    }
  }
  for (int slot = 0; slot < lockSlots; ++slot) lock.slots.push_back(slot);
  lock.exclusive = true;
  mine.exclusive.insert(lock.name);
  return true;
}

void releaseLock(ProcessLocks& mine, HeldLock& lock) {
  giveBack(lock.mutexes);
  if (lock.exclusive) {
    mine.exclusive.erase(lock.name);
  } else {
    std::set<int>& held = mine.slots[lock.name];
    for (const int slot : lock.slots) held.erase(slot);
    if (held.empty()) mine.slots.erase(lock.name);
  }
}

// A name for a folder's locks, the same for every spelling of the folder: its volume and number, or,
// on file systems that number no entries, its final path folded to one case.
std::wstring lockName(HANDLE folder, const FileIdentity& identity) {
  std::wstring key;
  if (identity.known) {
    key = std::to_wstring(identity.device) + L"-" + std::to_wstring(identity.index);
  } else {
    for (const wchar_t c : finalPathOf(folder)) key += (c == L'\\' || c == L':') ? L'_' : static_cast<wchar_t>(towlower(c));
  }
  return L"kvn-folder-lock-" + key;
}

class WindowsFileSystem final : public FileSystem {
 public:
  // --- Walking and opening folders ---

  Walked openPath(const std::string& path) override {
    Walked walked;
    PathParts parts = splitPath(windows::toWide(path));
    if (parts.top.empty()) parts = splitPath(windows::toWide(fullPath(path)));
    if (parts.top.empty()) {
      walked.error = systemError("open", path, ERROR_PATH_NOT_FOUND);
      walked.cause = Cause::Missing;
      return walked;
    }
    if (!openTop(walked, parts.top)) return walked;
    walk(walked, parts.elements, path);
    return walked;
  }

  Walked followLink(const Folder& folder, const std::string& name) override {
    Walked walked;
    Opening again = openFolderAt(nativeOf(folder.handle), L"");
    FileStatus status;
    const DWORD code = again.handle.valid() ? statusOfHandle(again.handle.get(), status) : again.error;
    if (code != ERROR_SUCCESS) {
      walked.error = systemError("open", folder.path, code);
      walked.cause = causeOf(code);
      return walked;
    }
    walked.folders.push_back({handleOf(again.handle.release()), folder.path, status.identity});
    std::deque<std::wstring> left{windows::toWide(name)};
    walk(walked, left, entryPath(folder, name));
    return walked;
  }

  FolderOpened openFolder(const Folder& parent, const std::string& name) override {
    FolderOpened opened;
    const std::string path = entryPath(parent, name);
    Opening folder = openFolderAt(nativeOf(parent.handle), windows::toWide(name));
    DWORD code = folder.handle.valid() ? statusOfHandle(folder.handle.get(), opened.status) : folder.error;
    // A link in a folder's place is no folder here; the caller follows it if it may.
    if (code == ERROR_SUCCESS && opened.status.kind != FileKind::Folder) code = ERROR_DIRECTORY;
    if (code != ERROR_SUCCESS) {
      opened.error = systemError("open", path, code);
      opened.cause = code == ERROR_DIRECTORY ? Cause::NotFolder : causeOf(code);
      opened.status = FileStatus{};
      return opened;
    }
    opened.folder = {handleOf(folder.handle.release()), path, opened.status.identity};
    return opened;
  }

  void closeFolder(Folder& folder) override {
    if (folder.handle.open()) CloseHandle(nativeOf(folder.handle));
    folder.handle = Handle{};
  }

  // --- Looking ---

  StatusResult status(const Folder& folder, const std::string& name) override {
    if (name.empty()) return statusOf(folder.handle, folder.path);
    StatusResult result;
    const ListedEntry entry = listedEntry(nativeOf(folder.handle), name);
    if (entry.error != ERROR_SUCCESS) {
      result.error = systemError("stat", entryPath(folder, name), entry.error);
      result.missing = windows::isMissingError(entry.error);
      return result;
    }
    result.status.kind = kindOf(entry.attributes, entry.tag);
    result.status.permissions = bitsOf(entry.attributes);
    result.status.size = entry.size;
    result.status.identity = {folder.identity.device, entry.index, entry.index != 0};
    return result;
  }

  StatusResult statusOf(Handle handle, const std::string& path) override {
    StatusResult result;
    if (const DWORD code = statusOfHandle(nativeOf(handle), result.status); code != ERROR_SUCCESS) {
      result.error = systemError("stat", path, code);
    }
    return result;
  }

  ListResult list(const Folder& folder) override {
    ListResult result;
    std::vector<ListedChild> children;
    if (const DWORD code = listChildren(nativeOf(folder.handle), children); code != ERROR_SUCCESS) {
      result.error = systemError("open", folder.path, code);
      return result;
    }
    result.entries.reserve(children.size());
    for (ListedChild& child : children) result.entries.push_back({std::move(child.name), kindOf(child.attributes, child.tag)});
    std::sort(result.entries.begin(), result.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return result;
  }

  LinkText readLink(const Folder& folder, const std::string& name) override {
    const std::string path = entryPath(folder, name);
    const Opening link = openAt(nativeOf(folder.handle), windows::toWide(name), FILE_READ_ATTRIBUTES, shareAll,
                                FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!link.handle.valid()) return {systemError("readlink", path, link.error), {}};
    return linkTextOf(link.handle.get(), path);
  }

  ProcessUser user() override {
    static const bool elevated = processElevated();
    return {-1, elevated};
  }

  ProcessIdentity processIdentity() override {
    return {GetCurrentProcessId(), startOf(GetCurrentProcess())};
  }

  bool processAlive(const ProcessIdentity& process) override {
    if (process.number == 0 || process.number > 0xFFFFFFFFu) return false;
    OwnedHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.number)));
    if (!handle.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;  // no process has that number
    DWORD exitCode = 0;
    if (GetExitCodeProcess(handle.get(), &exitCode) && exitCode != STILL_ACTIVE) return false;
    const std::uint64_t started = startOf(handle.get());
    return process.started == 0 || started == 0 || started == process.started;
  }

  // --- Files ---

  Opened openForReading(const Folder& folder, const std::string& name) override {
    Opening file = openFile(folder, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_SEQUENTIAL_ONLY);
    if (!file.handle.valid()) return openFailedAt("open", folder, name, file.error);
    Opened opened;
    if (const DWORD code = statusOfHandle(file.handle.get(), opened.status); code != ERROR_SUCCESS) {
      return openFailedAt("stat", folder, name, code);
    }
    if (opened.status.kind != FileKind::Regular) return openFailedAt("read", folder, name, ERROR_CANT_ACCESS_FILE);
    opened.handle = handleOf(file.handle.release());
    return opened;
  }

  Opened openForWriting(const Folder& folder, const std::string& name) override {
    // Write and delete: it must take writing and replacing, as the file it stands for would have to.
    Opening file = openFile(folder, name, GENERIC_WRITE | DELETE, shareAll, 0);
    if (!file.handle.valid()) return openFailedAt("open", folder, name, file.error);
    Opened opened;
    const DWORD code = statusOfHandle(file.handle.get(), opened.status);
    if (code != ERROR_SUCCESS || opened.status.kind != FileKind::Regular) {
      Opened refused;
      refused.error = base::Error::failure("replace " + entryPath(folder, name) +
                                           ": a device, named pipe or socket is never replaced");
      return refused;
    }
    // A read-only file takes no writing, whoever asks; a system that lets one through (Wine run by
    // root) is refused here all the same, so a run over one fails before it changes anything.
    if (readOnlyBits(opened.status.permissions)) return openFailedAt("open", folder, name, ERROR_ACCESS_DENIED);
    opened.handle = handleOf(file.handle.release());
    return opened;
  }

  Opened createFile(const Folder& folder, const std::string& name, unsigned bits) override {
    // WRITE_DAC: the new file may take the access list of the file it replaces (carryOver); its
    // creator owns it, and an owner may always change its list.
    Opening file = openAt(nativeOf(folder.handle), windows::toWide(name),
                          GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC, 0, FILE_CREATE,
                          FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL);
    if (!file.handle.valid()) {
      DWORD code = file.error;
      // "Exists" makes the caller try another name; only when something does stand there, so a
      // system that gives that answer for another reason cannot keep it trying for ever.
      if (causeOf(code) == Cause::Exists && listedEntry(nativeOf(folder.handle), name).error == ERROR_FILE_NOT_FOUND) {
        code = ERROR_ACCESS_DENIED;
      }
      return openFailedAt("open", folder, name, code);
    }
    Opened opened;
    opened.handle = handleOf(file.handle.release());
    opened.status.kind = FileKind::Regular;
    opened.status.permissions = readOnlyBits(bits) ? 0555u : 0777u;
    // Marked read-only when it is closed: the mark keeps later opens from writing, not this one,
    // but some file systems refuse a write through a handle of a file so marked.
    if (readOnlyBits(bits)) {
      const std::lock_guard<std::mutex> guard(readOnlyOnCloseMutex_);
      readOnlyOnClose_.push_back(nativeOf(opened.handle));
    }
    return opened;
  }
  Copied copyContent(Handle from, const std::string& fromPath, Handle to, const std::string& toPath,
                     std::uint64_t length, const ChunkHandler& onChunk) override {
    Copied copied;
    const DWORD size = length > 0 ? static_cast<DWORD>(std::min<std::uint64_t>(length, chunkSize)) : unknownLengthChunk;
    // Sized to the file, so a payload of small files costs no large buffer each; one byte more, so a
    // source that grew is seen without another call.
    const auto buffer = std::make_unique_for_overwrite<char[]>(size + 1);
    while (length == 0 || copied.bytes < length) {
      const DWORD wanted =
          length == 0 ? size : static_cast<DWORD>(std::min<std::uint64_t>(length - copied.bytes + 1, DWORD{size} + 1));
      DWORD read = 0;
      if (!ReadFile(nativeOf(from), buffer.get(), wanted, &read, nullptr)) {
        copied.error = systemError("read", fromPath, GetLastError());
        return copied;
      }
      if (read == 0) return copied;
      DWORD usable = read;
      if (length != 0 && copied.bytes + usable > length) {
        copied.longer = true;
        usable = static_cast<DWORD>(length - copied.bytes);
      }
      for (DWORD done = 0; done < usable;) {
        DWORD written = 0;
        if (!WriteFile(nativeOf(to), buffer.get() + done, usable - done, &written, nullptr)) {
          copied.error = systemError("write", toPath, GetLastError());
          return copied;
        }
        if (written == 0) {
          // Success without a byte across would loop for ever.
          copied.error = base::Error::failure("write " + toPath + ": the system took no data");
          return copied;
        }
        done += written;
      }
      copied.bytes += usable;
      if (copied.longer) return copied;
      if (!onChunk(usable)) {
        copied.error = systemError("write", toPath, ERROR_OPERATION_ABORTED);
        return copied;
      }
    }
    return copied;
  }

  base::Error read(Handle file, const std::string& path, char* buffer, std::size_t size, std::size_t& got) override {
    DWORD read = 0;
    if (!ReadFile(nativeOf(file), buffer, static_cast<DWORD>(std::min<std::size_t>(size, chunkSize)), &read, nullptr)) {
      return systemError("read", path, GetLastError());
    }
    got = read;
    return {};
  }

  // What the file it replaces carries beside its content, as a write in place would have kept it: its
  // attributes and its access list (Wine's replace keeps neither, and Windows' own drops the list
  // silently where it cannot set it). The owner becomes the writer, as with Windows' replace; the
  // audit list needs a privilege the tool does not use.
  base::Error carryOver(Handle existing, Handle created, const std::string& path) override {
    // Hidden, system and the like belong to the place: the new file takes them before it goes there.
    FILE_BASIC_INFO place{}, fresh{};
    if (!GetFileInformationByHandleEx(nativeOf(existing), FileBasicInfo, &place, sizeof place) ||
        !GetFileInformationByHandleEx(nativeOf(created), FileBasicInfo, &fresh, sizeof fresh)) {
      return systemError("stat", path, GetLastError());
    }
    const DWORD attributes = (fresh.FileAttributes & ~placeAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
                             (place.FileAttributes & placeAttributes);
    if (attributes != fresh.FileAttributes && (attributes != 0 || fresh.FileAttributes != FILE_ATTRIBUTE_NORMAL)) {
      FILE_BASIC_INFO change{};  // times left as they are (0)
      change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
      if (!SetFileInformationByHandle(nativeOf(created), FileBasicInfo, &change, sizeof change)) {
        return systemError("chmod", path, GetLastError());
      }
    }
    const SecurityText old = accessListOf(nativeOf(existing));
    if (old.unavailable) return {};  // a file system without access lists, or one this user may not read
    if (old.error != ERROR_SUCCESS) return systemError("read the access list of", path, old.error);
    const SecurityText made = accessListOf(nativeOf(created));
    if (made.error == ERROR_SUCCESS && sameAccessList(old.descriptor, made.descriptor)) return {};
    auto* descriptor = const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(old.descriptor.data()));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (!SetKernelObjectSecurity(nativeOf(created), what, descriptor)) {
      return systemError("set the access list of", path, GetLastError());
    }
    return {};
  }

  base::Error setBits(Handle file, unsigned bits, const std::string& path) override {
    base::Error set = setReadOnly(nativeOf(file), readOnlyBits(bits), path);
    if (set.ok()) return set;
    // A folder held without the right to change its attributes: a second handle of it that has it.
    const Opening again = openAt(nativeOf(file), L"", FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll, FILE_OPEN,
                                 FILE_OPEN_REPARSE_POINT);
    return again.handle.valid() ? setReadOnly(again.handle.get(), readOnlyBits(bits), path) : set;
  }

  base::Error write(Handle file, const std::string& path, std::string_view data) override {
    while (!data.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), chunkSize));
      if (!WriteFile(nativeOf(file), data.data(), size, &written, nullptr)) return systemError("write", path, GetLastError());
      if (written == 0) return base::Error::failure("write " + path + ": the system took no data");
      data.remove_prefix(written);
    }
    return {};
  }

  // Where the volume is flushed whole at the end, nothing; elsewhere the file is flushed now, through
  // the handle that wrote it, so no handle has to be opened for it at the end.
  base::Error written(Handle file, const std::string& path, std::uint64_t) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(nativeOf(file), &info) && volumeFlushed(info.dwVolumeSerialNumber)) return {};
    if (!FlushFileBuffers(nativeOf(file))) return systemError("flush", path, GetLastError());
    return {};
  }

  base::Error setBitsAt(const Folder& folder, const std::string& name, unsigned bits) override {
    const Opening file = openAt(nativeOf(folder.handle), windows::toWide(name), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!file.handle.valid()) return errorAt("chmod", folder, name, file.error);
    return setReadOnly(file.handle.get(), readOnlyBits(bits), entryPath(folder, name));
  }

  base::Error empty(Handle file, const std::string& path) override {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(nativeOf(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(nativeOf(file))) {
      return systemError("truncate", path, GetLastError());
    }
    return {};
  }

  base::Error close(Handle file, const std::string& path) override {
    base::Error result;
    bool markReadOnly = false;
    {
      const std::lock_guard<std::mutex> guard(readOnlyOnCloseMutex_);
      const auto pending = std::find(readOnlyOnClose_.begin(), readOnlyOnClose_.end(), nativeOf(file));
      markReadOnly = pending != readOnlyOnClose_.end();
      if (markReadOnly) readOnlyOnClose_.erase(pending);
    }
    if (markReadOnly) result = setReadOnly(nativeOf(file), true, path);
    if (!CloseHandle(nativeOf(file)) && result.ok()) result = systemError("close", path, GetLastError());
    return result;
  }

  // --- Names ---

  Outcome makeFolder(const Folder& folder, const std::string& name, unsigned) override {
    const Opening made = openAt(nativeOf(folder.handle), windows::toWide(name), FILE_LIST_DIRECTORY, shareAll,
                                FILE_CREATE, FILE_DIRECTORY_FILE);
    if (!made.handle.valid()) return failedAt("mkdir", folder, name, made.error);
    return {};
  }

  // The system makes a link by path only: the path is the held folder's, which cannot move meanwhile.
  Outcome makeLink(const std::string& text, const Folder& folder, const std::string& name) override {
    std::wstring target = windows::toWide(text);
    std::replace(target.begin(), target.end(), L'/', L'\\');
    const std::wstring path = systemPathOf(folder, name);
    // A link to a folder must say so when it is made; what it names is looked up beside the link.
    const std::wstring named = splitPath(target).top.empty() && (target.empty() || target.front() != L'\\')
                                   ? systemPathOf(folder, {}) + L"\\" + target
                                   : target;
    const DWORD namedAttributes = GetFileAttributesW(named.c_str());
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (namedAttributes != INVALID_FILE_ATTRIBUTES && (namedAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    bool made = CreateSymbolicLinkW(path.c_str(), target.c_str(), flags);
    DWORD error = made ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_INVALID_PARAMETER) {
      // Systems before developer mode existed refuse the unprivileged flag itself.
      flags &= ~static_cast<DWORD>(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
      made = CreateSymbolicLinkW(path.c_str(), target.c_str(), flags);
      error = made ? ERROR_SUCCESS : GetLastError();
    }
    if (!made) return failedAt("symlink", folder, name, error);
    // Some compatibility layers (Wine among them) report success without making a link; a link
    // that is not there must fail the run rather than vanish from the copy.
    const ListedEntry listed = listedEntry(nativeOf(folder.handle), name);
    if (listed.error != ERROR_SUCCESS || !(listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return failedAt("symlink", folder, name, ERROR_NOT_SUPPORTED);
    }
    return {};
  }

  Outcome rename(const Folder& fromFolder, const std::string& fromName, const Folder& toFolder,
                 const std::string& toName, Replace replace) override {
    Opening moving = openAt(nativeOf(fromFolder.handle), windows::toWide(fromName), DELETE | FILE_READ_ATTRIBUTES,
                            shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!moving.handle.valid()) return failedAt("rename", toFolder, toName, moving.error);
    // A read-only file can be neither replaced nor deleted: the mark comes off for the rename, and
    // goes back on when the rename fails.
    const bool lifted = replace == Replace::Yes && markReadOnlyAt(toFolder, toName, false, true);
    DWORD code = renameTo(moving.handle.get(), toFolder, toName, replace == Replace::Yes);
    if (code == ERROR_SUCCESS) return {};
    moving.handle.reset(INVALID_HANDLE_VALUE);
    if (lifted) markReadOnlyAt(toFolder, toName, true, false);
    if (replace == Replace::Yes && refusedBecauseHeld(code, toFolder, toName)) code = ERROR_SHARING_VIOLATION;
    return failedAt("rename", toFolder, toName, code);
  }

  // The system's replace, by the paths of the held folder: it keeps what the old file's place carries
  // (its attributes, its security, its identity where the file system has one).
  Replaced replaceFile(const Folder& folder, const std::string& staged, const std::string& destination,
                       const std::string& kept) override {
    const std::wstring wideStaged = systemPathOf(folder, staged);
    const std::wstring wideDestination = systemPathOf(folder, destination);
    const std::wstring wideKept = systemPathOf(folder, kept);
    const DWORD stagedAttributes = GetFileAttributesW(wideStaged.c_str());
    const DWORD oldAttributes = GetFileAttributesW(wideDestination.c_str());
    // The old file stays, as `kept`. The system's replace takes no read-only file.
    ReadOnlyLifted lifted(wideStaged);
    if (!ReplaceFileW(wideDestination.c_str(), wideStaged.c_str(), wideKept.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
      const DWORD code = GetLastError();
      // The old file is at `kept` already and the new one could not take its place.
      const bool keptAside = code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
      // "Exists" makes the caller try another name for the kept file; only when one stands there.
      if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) &&
          listedEntry(nativeOf(folder.handle), kept).error == ERROR_SUCCESS) {
        return {systemError("rename", entryPath(folder, kept), code), Cause::Exists, false};
      }
      if (!keptAside && refusedBecauseHeld(code, folder, destination)) {
        return {errorAt("replace", folder, destination, ERROR_SHARING_VIOLATION), Cause::InUse, false};
      }
      const Cause cause = causeOf(code) == Cause::Exists ? Cause::Other : causeOf(code);
      return {errorAt("rename", folder, destination, code), cause, keptAside};
    }
    lifted.changed();
    // The attributes of the place, carried to the new file before (carryOver), and again here for a
    // system whose replace gives it the old file's; the read-only mark follows the payload file.
    DWORD attributes = (oldAttributes == INVALID_FILE_ATTRIBUTES ? 0 : oldAttributes & placeAttributes);
    if (stagedAttributes != INVALID_FILE_ATTRIBUTES) attributes |= stagedAttributes & FILE_ATTRIBUTE_READONLY;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    if (GetFileAttributesW(wideDestination.c_str()) != attributes) SetFileAttributesW(wideDestination.c_str(), attributes);
    return {};
  }

  Outcome remove(const Folder& folder, const std::string& name) override {
    const ListedEntry listed = listedEntry(nativeOf(folder.handle), name);
    if (listed.error != ERROR_SUCCESS) return failedAt("unlink", folder, name, listed.error);
    return removeEntry(folder, name, isLinkTag(listed.attributes, listed.tag));
  }

  Outcome removeFolder(const Folder& folder, const std::string& name) override {
    const ListedEntry listed = listedEntry(nativeOf(folder.handle), name);
    if (listed.error != ERROR_SUCCESS) return failedAt("rmdir", folder, name, listed.error);
    // A link put in a folder's place is no folder: removing it could remove the folder it names (Wine).
    if (isLinkTag(listed.attributes, listed.tag)) return failedAt("rmdir", folder, name, ERROR_DIRECTORY);
    Opening entry = openAt(nativeOf(folder.handle), windows::toWide(name), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           shareAll, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!entry.handle.valid()) return failedAt("rmdir", folder, name, entry.error);
    DWORD tag = 0;
    if (isLinkTag(attributesOf(entry.handle.get(), tag), tag)) return failedAt("rmdir", folder, name, ERROR_DIRECTORY);
    ReadOnlyLiftedAt lifted(entry.handle.get());
    if (const DWORD code = markDeleted(entry.handle.get()); code != ERROR_SUCCESS) return failedAt("rmdir", folder, name, code);
    lifted.changed();
    return {};
  }

  Outcome removeTree(const Folder& folder, const std::string& name) override {
    const ListedEntry listed = listedEntry(nativeOf(folder.handle), name);
    if (listed.error != ERROR_SUCCESS) return failedAt("remove", folder, name, listed.error);
    return removeListed(folder, name, listed.attributes, listed.tag);
  }

  // --- Locks and durability ---

  FolderLock lock(const Folder& folder, LockKind kind) override {
    FolderLock result;
    auto held = std::make_unique<HeldLock>();
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE copy = nullptr;
    if (!GetFileInformationByHandle(nativeOf(folder.handle), &info) ||
        !DuplicateHandle(GetCurrentProcess(), nativeOf(folder.handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      result.error = systemError("lock", folder.path, GetLastError());
      return result;
    }
    held->folder.reset(copy);
    held->volume = info.dwVolumeSerialNumber;
    held->name = lockName(copy, identityOf(info));
    bool taken = false;
    DWORD error = ERROR_SUCCESS;
    keeper().perform([&] { taken = takeLock(processLocks_, *held, kind, error); });
    if (!taken) {
      if (error != ERROR_SUCCESS) {
        result.error = systemError("lock", folder.path, error);
      } else {
        result.busy = true;
      }
      return result;
    }
    prepareVolumeFlush(copy, held->volume);
    result.handle = handleOf(reinterpret_cast<HANDLE>(held.release()));
    return result;
  }

  void unlock(Handle lock) override {
    if (!lock.open()) return;
    std::unique_ptr<HeldLock> held(reinterpret_cast<HeldLock*>(lock.value));
    keeper().perform([&] { releaseLock(processLocks_, *held); });
  }

  // Where this process may flush a whole volume (an elevated one), one flush of each volume the
  // anchors lie on makes all of it durable, entries and content. Elsewhere (not elevated, a network
  // share, Wine, which refuses it) each file was flushed as it was written, and each anchor folder is
  // flushed through a handle where the file system takes that (its entries are otherwise the file
  // system journal's to keep).
  base::Error flush(const std::vector<Handle>& anchors, const std::string& shown) override {
    std::set<DWORD> flushed;
    for (const Handle anchor : anchors) {
      if (!anchor.open()) continue;
      const auto* held = reinterpret_cast<const HeldLock*>(anchor.value);
      if (!flushed.insert(held->volume).second) continue;
      if (const std::shared_ptr<OwnedHandle> device = flushableVolume(held->volume); device && device->valid()) {
        if (!FlushFileBuffers(device->get())) return systemError("flush", shown, GetLastError());
        continue;
      }
      const Opening writable =
          openAt(held->folder.get(), L"", FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
      if (writable.handle.valid()) FlushFileBuffers(writable.handle.get());
    }
    return {};
  }

 private:
  static LockKeeper& keeper() {
    static LockKeeper* const one = new LockKeeper();  // never ended: it owns the locks until the process ends
    return *one;
  }

  static std::uint64_t startOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
  }

  // A file of `folder`, never through a link: a link is opened as itself. A file the system keeps
  // elsewhere (a placeholder, a deduplicated file) is opened as its content.
  static Opening openFile(const Folder& folder, const std::string& name, ACCESS_MASK access, ULONG share, ULONG options) {
    const std::wstring wide = windows::toWide(name);
    Opening file = openAt(nativeOf(folder.handle), wide, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | options);
    if (!file.handle.valid()) return file;
    DWORD tag = 0;
    const DWORD attributes = attributesOf(file.handle.get(), tag);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsReparseTagNameSurrogate(tag)) {
      file.handle.reset(INVALID_HANDLE_VALUE);
      file = openAt(nativeOf(folder.handle), wide, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN,
                    FILE_NON_DIRECTORY_FILE | options);
    }
    return file;
  }

  // Moves the open entry `entry` to `name` of `folder`.
  static DWORD renameTo(HANDLE entry, const Folder& folder, const std::string& name, bool replace) {
    if (native().setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
    const std::wstring wide = windows::toWide(name);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + (wide.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nativeOf(folder.handle);
    info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        native().setInformation(entry, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    return status < 0 ? native().win32(status) : ERROR_SUCCESS;
  }

  // Sets or clears the read-only mark of the entry `name` of `folder`; true when it changed it.
  // `onlyIfSet`: only an entry that has the mark set loses it.
  static bool markReadOnlyAt(const Folder& folder, const std::string& name, bool readOnly, bool onlyIfSet) {
    const Opening entry = openAt(nativeOf(folder.handle), windows::toWide(name), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!entry.handle.valid()) return false;
    DWORD tag = 0;
    const DWORD attributes = attributesOf(entry.handle.get(), tag);
    if (attributes == INVALID_FILE_ATTRIBUTES || (onlyIfSet && !(attributes & FILE_ATTRIBUTE_READONLY))) return false;
    return setReadOnly(entry.handle.get(), readOnly, {}).ok();
  }

  // A file or a link (`listedLink`: the folder's listing shows a link there), never what it names.
  Outcome removeEntry(const Folder& folder, const std::string& name, bool listedLink) {
    const std::wstring wide = windows::toWide(name);
    Opening entry = openAt(nativeOf(folder.handle), wide, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll,
                           FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!entry.handle.valid() && entry.error == ERROR_ACCESS_DENIED) {
      entry = openAt(nativeOf(folder.handle), wide, DELETE | FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    }
    if (!entry.handle.valid()) {
      const DWORD code = refusedBecauseHeld(entry.error, folder, name) ? ERROR_SHARING_VIOLATION : entry.error;
      return failedAt("unlink", folder, name, code);
    }
    DWORD tag = 0;
    const DWORD attributes = attributesOf(entry.handle.get(), tag);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failedAt("unlink", folder, name, GetLastError());
    if (!isLinkTag(attributes, tag)) {
      // A system that opens what a link names instead of the link (Wine, for a Unix link) keeps it:
      // deleting through it would delete what it names.
      if (listedLink) {
        return {base::Error::failure("unlink " + entryPath(folder, name) +
                                     ": this system opens what a link names, not the link; it stays"),
                Cause::Other};
      }
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failedAt("unlink", folder, name, ERROR_ACCESS_DENIED);
    }
    ReadOnlyLiftedAt lifted(entry.handle.get());
    if (DWORD code = markDeleted(entry.handle.get()); code != ERROR_SUCCESS) {
      if (refusedBecauseHeld(code, folder, name)) code = ERROR_SHARING_VIOLATION;
      return failedAt("unlink", folder, name, code);
    }
    lifted.changed();
    return {};
  }

  // The entry `name` of `folder` as its listing shows it: a folder with everything in it, each folder
  // opened as it stands and held while it is emptied; anything else as removeEntry removes it.
  Outcome removeListed(const Folder& folder, const std::string& name, DWORD attributes, DWORD tag) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkTag(attributes, tag)) {
      return removeEntry(folder, name, isLinkTag(attributes, tag));
    }
    const std::string path = entryPath(folder, name);
    Opening opened = openAt(nativeOf(folder.handle), windows::toWide(name),
                            DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, folderShare,
                            FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!opened.handle.valid()) {
      // Swapped for a file since it was listed: that goes, as a file.
      if (opened.error == ERROR_DIRECTORY) return removeEntry(folder, name, false);
      return failedAt("remove", folder, name, opened.error);
    }
    DWORD openedTag = 0;
    const DWORD openedAttributes = attributesOf(opened.handle.get(), openedTag);
    if (isLinkTag(openedAttributes, openedTag)) {
      // Swapped for a link since it was listed: the link goes, as a link.
      opened.handle.reset(INVALID_HANDLE_VALUE);
      return removeEntry(folder, name, true);
    }
    const Folder here{handleOf(opened.handle.get()), path, {}};
    Outcome result;
    std::vector<ListedChild> children;
    if (const DWORD listed = listChildren(opened.handle.get(), children); listed != ERROR_SUCCESS) {
      result = failedAt("open", here, {}, listed);
    }
    for (const ListedChild& child : children) {
      const Outcome removed = removeListed(here, child.name, child.attributes, child.tag);
      if (result.ok() && removed.failed()) result = removed;
    }
    if (result.failed()) return result;
    // Gone when the handle closes; refused while anything is left in it.
    ReadOnlyLiftedAt lifted(opened.handle.get());
    if (const DWORD code = markDeleted(opened.handle.get()); code != ERROR_SUCCESS) return failedAt("rmdir", folder, name, code);
    lifted.changed();
    return {};
  }

  struct ListedChild {
    std::string name;
    DWORD attributes = 0;
    DWORD tag = 0;
  };

  static DWORD listChildren(HANDLE folder, std::vector<ListedChild>& children) {
    const Opening listing = openAt(folder, L"", FILE_LIST_DIRECTORY, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!listing.handle.valid()) return listing.error;
    std::vector<unsigned char> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
      if (!GetFileInformationByHandleEx(listing.handle.get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        const DWORD code = GetLastError();
        return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
      }
      for (std::size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
        const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          const DWORD tag = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry->EaSize : 0;
          children.push_back({windows::toUtf8(name), entry->FileAttributes, tag});
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
  }

  // --- The walk ---

  static void closeAll(std::vector<Folder>& folders) {
    for (Folder& folder : folders) CloseHandle(nativeOf(folder.handle));
    folders.clear();
  }

  static bool fail(Walked& walked, base::Error error, Cause cause) {
    closeAll(walked.folders);
    walked.missing.clear();
    walked.leaf.clear();
    walked.error = std::move(error);
    walked.cause = cause;
    return false;
  }

  static bool openTop(Walked& walked, const std::wstring& top) {
    Opening opened = openFolderByPath(top);
    FileStatus status;
    const DWORD code = opened.handle.valid() ? statusOfHandle(opened.handle.get(), status) : opened.error;
    if (code != ERROR_SUCCESS) return fail(walked, systemError("open", windows::toUtf8(top), code), causeOf(code));
    walked.folders.push_back({handleOf(opened.handle.release()), windows::toUtf8(top), status.identity});
    return true;
  }

  // The elements of a relative link text, "." left out.
  static void prependRelative(std::deque<std::wstring>& left, const std::wstring& text) {
    std::deque<std::wstring> elements;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find_first_of(L"\\/", at), text.size());
      std::wstring element = text.substr(at, end - at);
      if (!element.empty() && element != L".") elements.push_back(std::move(element));
      at = end + 1;
    }
    left.insert(left.begin(), elements.begin(), elements.end());
  }

  // Puts the folder that holds `folder` in its place (a folder a link's leading `..` leads to); the top
  // of a drive or share stays, as the system takes `..` there. The system opens no `..` relative to a
  // handle: the parent is opened by the folder's final path, then the folder's name in it must lead
  // to the folder held, or the parent moved meanwhile and the step fails.
  static DWORD replaceByParent(Folder& folder) {
    const std::wstring final = finalPathOf(nativeOf(folder.handle));
    if (final.empty()) return GetLastError();
    const std::size_t cut = final.find_last_of(L'\\');
    const PathParts parts = splitPath(final);
    if (cut == std::wstring::npos || parts.elements.empty()) return ERROR_SUCCESS;
    Opening parent = openFolderByPath(final.substr(0, cut + 1));
    FileStatus parentStatus, child;
    DWORD code = parent.handle.valid() ? statusOfHandle(parent.handle.get(), parentStatus) : parent.error;
    if (code != ERROR_SUCCESS) return code;
    const Opening again = openFolderAt(parent.handle.get(), final.substr(cut + 1));
    code = again.handle.valid() ? statusOfHandle(again.handle.get(), child) : again.error;
    if (code != ERROR_SUCCESS) return code;
    if (!(child.identity == folder.identity)) return ERROR_PATH_NOT_FOUND;
    CloseHandle(nativeOf(folder.handle));
    folder = {handleOf(parent.handle.release()), base::parentFolder(folder.path), parentStatus.identity};
    return ERROR_SUCCESS;
  }

  // Walks the elements `left` from the last folder of `walked`, as told at Walked.
  void walk(Walked& walked, std::deque<std::wstring>& left, const std::string& given) {
    const bool elevated = user().privileged;
    int hops = 0;
    while (!left.empty()) {
      std::wstring element = std::move(left.front());
      left.pop_front();
      Folder& here = walked.folders.back();
      if (!element.empty() && element.front() == linkEndMark) {
        here.path = windows::toUtf8(std::wstring_view(element).substr(1));
        continue;
      }
      if (element == L"..") {
        if (walked.folders.size() > 1) {
          CloseHandle(nativeOf(here.handle));
          walked.folders.pop_back();
        } else if (const DWORD code = replaceByParent(here); code != ERROR_SUCCESS) {
          fail(walked, systemError("open", given, code), causeOf(code));
          return;
        }
        continue;
      }
      const std::string name = windows::toUtf8(element);
      const std::string path = entryPath(here, name);
      Opening next = openFolderAt(nativeOf(here.handle), element);
      if (!next.handle.valid() && next.error == ERROR_DIRECTORY) {
        // A file, or a link to one: opened as it stands, to tell which.
        next = openAt(nativeOf(here.handle), element, FILE_READ_ATTRIBUTES | READ_CONTROL, shareAll, FILE_OPEN,
                      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
      }
      if (!next.handle.valid()) {
        const DWORD code = next.error;
        // Below a missing element nothing is a link: the rest is the path the copy makes, unless a
        // `..` would step back over the missing folder, which the system refuses too.
        const bool climbs = std::find(left.begin(), left.end(), L"..") != left.end();
        if (!windows::isMissingError(code) || climbs) {
          fail(walked, systemError("open", path, code), causeOf(code));
          return;
        }
        walked.missing.push_back(name);
        for (const std::wstring& rest : left) {
          if (rest.empty() || rest.front() != linkEndMark) walked.missing.push_back(windows::toUtf8(rest));
        }
        return;
      }
      FileStatus status;
      if (const DWORD code = statusOfHandle(next.handle.get(), status); code != ERROR_SUCCESS) {
        fail(walked, systemError("open", path, code), causeOf(code));
        return;
      }
      if (status.kind == FileKind::Symlink) {
        if (++hops > linkHops) {
          fail(walked, systemError("open", given, ERROR_CANT_RESOLVE_FILENAME), Cause::Other);
          return;
        }
        // Elevated, a link is followed only where an administrator, the system or this user made it.
        if (elevated && !ownedByTrusted(next.handle.get())) {
          fail(walked, base::Error::failure("follow " + path + ": a link that another user owns is never followed by root"),
               Cause::Denied);
          return;
        }
        const LinkText text = linkTextOf(next.handle.get(), path);
        if (text.error.failed()) {
          fail(walked, text.error, Cause::Other);
          return;
        }
        left.push_front(std::wstring(1, linkEndMark) + windows::toWide(path));
        const std::wstring wide = windows::toWide(text.text);
        PathParts parts = splitPath(wide);
        if (!parts.top.empty()) {
          left.insert(left.begin(), parts.elements.begin(), parts.elements.end());
          closeAll(walked.folders);
          if (!openTop(walked, parts.top)) return;
          continue;
        }
        if (!wide.empty() && (wide.front() == L'\\' || wide.front() == L'/')) {
          // From the top of the drive the link lies on.
          while (walked.folders.size() > 1) {
            CloseHandle(nativeOf(walked.folders.back().handle));
            walked.folders.pop_back();
          }
        }
        prependRelative(left, wide);
        continue;
      }
      if (status.kind == FileKind::Folder) {
        walked.folders.push_back({handleOf(next.handle.release()), path, status.identity});
        continue;
      }
      // Neither folder nor link: only the last element may be that.
      const bool last = std::all_of(left.begin(), left.end(),
                                    [](const std::wstring& rest) { return !rest.empty() && rest.front() == linkEndMark; });
      if (!last) {
        fail(walked, systemError("open", path, ERROR_DIRECTORY), Cause::NotFolder);
        return;
      }
      walked.leaf = name;
      walked.leafStatus = status;
      return;
    }
  }

  // --- Flushing whole volumes ---

  // Tries once for each volume whether this process may flush it whole, and keeps it open if so.
  void prepareVolumeFlush(HANDLE folder, DWORD serial) {
    const std::lock_guard<std::mutex> guard(volumes_.mutex);
    if (volumes_.devices.count(serial) != 0) return;
    auto device = std::make_shared<OwnedHandle>();
    const std::wstring name = volumeDevice(finalPathOf(folder));
    if (!name.empty()) {
      device->reset(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
      if (device->valid() && !FlushFileBuffers(device->get())) device->reset(INVALID_HANDLE_VALUE);
    }
    volumes_.devices.emplace(serial, std::move(device));
  }

  std::shared_ptr<OwnedHandle> flushableVolume(DWORD serial) {
    const std::lock_guard<std::mutex> guard(volumes_.mutex);
    const auto known = volumes_.devices.find(serial);
    return known == volumes_.devices.end() ? nullptr : known->second;
  }

  bool volumeFlushed(DWORD serial) {
    const std::shared_ptr<OwnedHandle> device = flushableVolume(serial);
    return device && device->valid();
  }

  ProcessLocks processLocks_;  // touched on the lock keeper's thread only
  VolumeFlush volumes_;
  std::mutex readOnlyOnCloseMutex_;
  std::vector<HANDLE> readOnlyOnClose_;  // files made for a read-only payload file, marked when closed
};

}  // namespace

base::Error refusal(const std::string& operation, const std::string& path, Refusal why) {
  return systemError(operation, path, why == Refusal::Exists ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
}

FileSystem& systemFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace platform
