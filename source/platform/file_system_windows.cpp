// The file-system steps of a copy transaction, Windows side.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/file_in_use_windows.h"
#include "platform/file_system.h"
#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

using windows::systemError;
using windows::toWidePath;

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD chunkSize = DWORD{1} << 20;
constexpr DWORD unknownLengthChunk = DWORD{64} << 10;
// Attributes a file's place carries, whatever content is put there: the new file keeps them.
constexpr DWORD placeAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE nativeOf(Handle handle) { return reinterpret_cast<HANDLE>(handle.value); }
Handle handleOf(HANDLE native) { return Handle{reinterpret_cast<std::intptr_t>(native)}; }

// Closes a handle when it goes out of scope, unless it was handed on.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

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
    default:
      return Cause::Other;
  }
}

// The failure of an operation on `path`: the system's text, or, for a file another program holds
// open, that it is in use and by which program.
base::Error errorOf(std::string_view operation, const std::string& path, DWORD code) {
  if (causeOf(code) == Cause::InUse) return windows::inUseError(operation, path);
  return systemError(operation, path, code);
}

// Whether a refused change of `path` was refused because another program holds the file: whatever
// code the system chose (a replace or rename over an open file is "access denied"), the file is then
// open elsewhere in a way that shares nothing with a new handle.
bool refusedBecauseHeld(DWORD code, const std::string& path) {
  if (causeOf(code) == Cause::InUse) return true;
  return (code == ERROR_ACCESS_DENIED || code == ERROR_UNABLE_TO_REMOVE_REPLACED) && windows::heldOpenElsewhere(path);
}

Outcome inUse(std::string_view operation, const std::string& path) {
  return {windows::inUseError(operation, path), Cause::InUse};
}

Outcome failed(std::string_view operation, const std::string& path, DWORD code) {
  return {errorOf(operation, path, code), causeOf(code)};
}

Opened openFailed(std::string_view operation, const std::string& path, DWORD code) {
  Opened opened;
  opened.error = errorOf(operation, path, code);
  opened.cause = causeOf(code);
  return opened;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(toWidePath(path).c_str()); }

bool isAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// The read-only attribute is the one permission bit Windows keeps: set when no write bit is.
bool readOnlyBits(unsigned bits) { return (bits & 0200) == 0; }
unsigned bitsOf(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) ? 0555u : 0777u; }

base::Error setReadOnly(HANDLE file, bool readOnly, const std::string& path) {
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
  return {};
}

// Takes the read-only mark off an entry for a change the mark forbids (replacing or deleting it), and
// puts it back unless told the change was made: a change that fails leaves the entry as it was.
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

FileStatus statusOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStatus status;
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
  status.permissions = bitsOf(info.dwFileAttributes);
  status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return status;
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

// Whether `path` names a folder itself, not a link to one: as the path shows it (Wine shows a Unix
// link this way only) and as the opened entry does (Windows).
bool isFolderItself(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder opened as it stands (a link at its place opened as the link), for listing and `access`, and
// shared with everyone but for renaming and removing: while it is held, its name, and the names of
// everything in it, stay where they are. `followLink`: the folder a link at its place leads to.
class HeldFolder {
 public:
  HeldFolder(const std::wstring& path, DWORD access, bool followLink = false)
      : handle_(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr)) {
    if (!handle_.valid()) {
      error_ = GetLastError();
    } else if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &info_, sizeof info_)) {
      error_ = GetLastError();
      info_.FileAttributes = 0;
    }
  }
  bool valid() const { return handle_.valid(); }
  DWORD error() const { return error_; }
  HANDLE get() const { return handle_.get(); }
  // A folder, not a link to one: as the opened entry shows it.
  bool isFolder() const {
    return (info_.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info_.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  bool readOnly() const { return (info_.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0; }
  void close() { CloseHandle(handle_.release()); }

 private:
  OwnedHandle handle_;
  DWORD error_ = ERROR_SUCCESS;
  FILE_BASIC_INFO info_{};
};

// The names in an open folder, read through its handle (a listing by its path would have to open it
// again, sharing what the held handle does not).
DWORD namesIn(HANDLE folder, std::vector<std::string>& names) {
  std::vector<unsigned char> buffer(64 * 1024);
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD code = GetLastError();
      return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
    }
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(windows::toUtf8(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// What one flush covers: the written files and the folders on one volume.
struct VolumeBatch {
  std::vector<const std::string*> files;
  std::vector<const std::string*> folders;
};

// The device name of the volume `folder` lies on ("\\?\Volume{...}", else "\\.\X:"); empty when the
// system does not say (a network share).
std::wstring volumeDevice(const std::string& folder) {
  wchar_t mountPoint[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(toWidePath(folder).c_str(), mountPoint, MAX_PATH + 1)) return {};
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

// Flushes everything on a volume, where this process may (an elevated one).
bool flushVolume(const std::wstring& device) {
  OwnedHandle volume(CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  return volume.valid() && FlushFileBuffers(volume.get());
}

base::Error flushFile(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  // A read-only file opens for writing only once the mark is off; it goes back on at once.
  const ReadOnlyLifted lifted(wide);
  OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || !FlushFileBuffers(file.get())) return systemError("flush", path, GetLastError());
  return {};
}

// A folder's entries, where the file system flushes a folder through its handle; nothing otherwise.
void flushFolder(const std::string& folder) {
  OwnedHandle handle(CreateFileW(toWidePath(folder).c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.valid()) FlushFileBuffers(handle.get());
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

// A name for a folder's lock, the same for every spelling of the folder: its volume and number, or,
// on file systems that number no entries, its final path folded to one case.
std::wstring lockName(const std::wstring& identity) {
  std::wstring name;
  for (const wchar_t c : identity) name += (c == L'\\' || c == L':') ? L'_' : static_cast<wchar_t>(towlower(c));
  return L"kvn-folder-lock-" + name;
}

class WindowsFileSystem final : public FileSystem {
 public:
  StatusResult status(const std::string& path, FollowLinks follow) override { return queryStatus(path, follow); }

  ListResult list(const std::string& folder) override { return listFolder(folder); }

  LinkText readLink(const std::string& path) override {
    LinkText link;
    OwnedHandle file(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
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

  ProcessUser user() override { return {}; }

  std::uint64_t processNumber() override { return GetCurrentProcessId(); }

  Opened openForReading(const std::string& path) override {
    OwnedHandle file(CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return openFailed("open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return openFailed("stat", path, GetLastError());
    return {base::Error{}, Cause::Other, handleOf(file.release()), statusOf(info)};
  }

  Opened openForWriting(const std::string& path) override {
    // Write and delete: it must take writing and replacing, as the file it stands for would have to.
    OwnedHandle file(CreateFileW(toWidePath(path).c_str(), GENERIC_WRITE | DELETE, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return openFailed("open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file.get(), &info) != 0;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !known ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      Opened refused;
      refused.error = base::Error::failure("replace " + path + ": a device, named pipe or socket is never replaced");
      return refused;
    }
    return {base::Error{}, Cause::Other, handleOf(file.release()), statusOf(info)};
  }

  Opened createFile(const std::string& path, unsigned bits) override {
    // WRITE_DAC: the new file may take the access list of the file it replaces (carryOver); its
    // creator owns it, and an owner may always change its list.
    const std::wstring wide = toWidePath(path);
    OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!file.valid()) {
      DWORD code = GetLastError();
      // "Exists" makes the caller try another name; only when something does stand there, so a
      // system that gives that answer for another reason cannot keep it trying for ever.
      if (causeOf(code) == Cause::Exists && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        code = ERROR_ACCESS_DENIED;
      }
      return openFailed("open", path, code);
    }
    Opened opened;
    opened.handle = handleOf(file.release());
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
    return setReadOnly(nativeOf(file), readOnlyBits(bits), path);
  }

  base::Error setBitsAt(const std::string& path, unsigned bits) override {
    OwnedHandle file(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return systemError("chmod", path, GetLastError());
    return setReadOnly(file.get(), readOnlyBits(bits), path);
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

  Outcome makeFolder(const std::string& path, unsigned) override {
    if (!CreateDirectoryW(toWidePath(path).c_str(), nullptr)) return failed("mkdir", path, GetLastError());
    return {};
  }

  Outcome makeLink(const std::string& text, const std::string& path) override {
    std::string target = text;
    for (char& c : target) {
      if (c == '/') c = '\\';
    }
    // A link to a folder must say so when it is made; what it names is looked up beside the link.
    const std::string named = isAbsolute(target) ? target : base::joinPath(base::parentFolder(path), target);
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
    if (!made) return failed("symlink", path, error);
    // Some compatibility layers (Wine among them) report success without making a link; a link
    // that is not there must fail the run rather than vanish from the copy.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return failed("symlink", path, ERROR_NOT_SUPPORTED);
    }
    return {};
  }

  Outcome rename(const std::string& from, const std::string& to, Replace replace) override {
    const std::wstring wideTo = toWidePath(to);
    if (replace == Replace::No) {
      if (!MoveFileExW(toWidePath(from).c_str(), wideTo.c_str(), 0)) return failed("rename", to, GetLastError());
      return {};
    }
    ReadOnlyLifted lifted(wideTo);  // a read-only file can be neither replaced nor deleted
    if (!MoveFileExW(toWidePath(from).c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD code = GetLastError();
      if (refusedBecauseHeld(code, to)) return inUse("rename", to);
      return failed("rename", to, code);
    }
    lifted.changed();
    return {};
  }

  Replaced replaceFile(const std::string& staged, const std::string& destination, const std::string& kept) override {
    const std::wstring wideStaged = toWidePath(staged);
    const std::wstring wideDestination = toWidePath(destination);
    const std::wstring wideKept = toWidePath(kept);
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
          GetFileAttributesW(wideKept.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return {systemError("rename", kept, code), Cause::Exists, false};
      }
      if (!keptAside && refusedBecauseHeld(code, destination)) {
        return {windows::inUseError("replace", destination), Cause::InUse, false};
      }
      const Cause cause = causeOf(code) == Cause::Exists ? Cause::Other : causeOf(code);
      return {errorOf("rename", destination, code), cause, keptAside};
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

  Outcome remove(const std::string& path) override {
    const std::wstring wide = toWidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("unlink", path, GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return removeFolderLink(path);
    }
    ReadOnlyLifted lifted(wide);
    if (!DeleteFileW(wide.c_str())) {  // a real folder is refused here
      const DWORD code = GetLastError();
      if (refusedBecauseHeld(code, path)) return inUse("unlink", path);
      return failed("unlink", path, code);
    }
    lifted.changed();
    return {};
  }

  Outcome removeFolder(const std::string& path) override {
    const std::wstring wide = toWidePath(path);
    // A link put in a folder's place is no folder: removing it could remove the folder it names (Wine).
    if (!isFolderItself(path)) {
      const DWORD attributes = attributesOf(path);
      return failed("rmdir", path, attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
    }
    ReadOnlyLifted lifted(wide);
    if (!RemoveDirectoryW(wide.c_str())) return failed("rmdir", path, GetLastError());
    lifted.changed();
    return {};
  }

  Outcome removeTree(const std::string& path) override {
    if (!isFolderItself(path)) return remove(path);  // a file, or a link (never what it names)
    HeldFolder folder(toWidePath(path), DELETE | FILE_WRITE_ATTRIBUTES);
    if (!folder.valid()) return failed("remove", path, folder.error());
    if (!folder.isFolder() || !isFolderItself(path)) {
      // Swapped for a link between the look and the opening: the link goes, as a link.
      folder.close();
      return remove(path);
    }
    Outcome result;
    std::vector<std::string> names;
    if (const DWORD listed = namesIn(folder.get(), names); listed != ERROR_SUCCESS) result = failed("open", path, listed);
    for (const std::string& name : names) {
      const Outcome removed = removeTree(base::joinPath(path, name));
      if (result.ok() && removed.failed()) result = removed;
    }
    if (result.failed()) return result;
    // Gone when the handle closes; refused while anything is left in it.
    if (folder.readOnly()) setReadOnly(folder.get(), false, path);
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(folder.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
      const DWORD code = GetLastError();
      if (folder.readOnly()) setReadOnly(folder.get(), true, path);
      return failed("rmdir", path, code);
    }
    return {};
  }

  base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned bits,
                               unsigned& previous) override {
    // The root as the user named it (a link to it followed); below it each folder opened as it stands
    // and held, so that none on the way can be renamed or swapped for a link while the next is opened.
    std::vector<std::unique_ptr<HeldFolder>> way;
    std::string path = root;
    way.push_back(std::make_unique<HeldFolder>(toWidePath(root), steps.empty() ? DWORD{FILE_WRITE_ATTRIBUTES} : 0, true));
    if (!way.back()->valid()) return systemError("chmod", path, way.back()->error());
    if (!way.back()->isFolder()) return systemError("chmod", path, ERROR_DIRECTORY);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      path = base::joinPath(path, steps[i]);
      way.push_back(
          std::make_unique<HeldFolder>(toWidePath(path), i + 1 == steps.size() ? DWORD{FILE_WRITE_ATTRIBUTES} : 0));
      if (!way.back()->valid()) return systemError("chmod", path, way.back()->error());
      if (!way.back()->isFolder() || !isFolderItself(path)) return systemError("chmod", path, ERROR_DIRECTORY);
    }
    const HeldFolder& folder = *way.back();
    previous = folder.readOnly() ? 0555u : 0777u;
    if (readOnlyBits(bits) == folder.readOnly()) return {};
    return setReadOnly(folder.get(), readOnlyBits(bits), path);
  }

  FolderLock lockFolder(const std::string& path) override {
    FolderLock lock;
    OwnedHandle folder(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info)) {
      lock.error = systemError("lock", path, GetLastError());
      return lock;
    }
    std::wstring identity;
    const std::uint64_t number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    if (number != 0) {
      identity = std::to_wstring(info.dwVolumeSerialNumber) + L"-" + std::to_wstring(number);
    } else {
      std::wstring final(MAX_PATH * 4, L'\0');
      const DWORD length = GetFinalPathNameByHandleW(folder.get(), final.data(), static_cast<DWORD>(final.size()), 0);
      final.resize(length < final.size() ? length : 0);
      identity = final.empty() ? windows::toWide(path) : final;
    }
    lock.identity = windows::toUtf8(identity);
    // A mutex the system gives back when its owner ends, however it ends; every user's session sees
    // it ("Global\"), and where that namespace is closed, the session's own.
    const std::wstring name = lockName(identity);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex == nullptr) {
      lock.error = systemError("lock", path, GetLastError());
      return lock;
    }
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      lock.handle = handleOf(mutex);
      return lock;
    }
    const DWORD code = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) {
      lock.busy = true;
    } else {
      lock.error = systemError("lock", path, code);
    }
    return lock;
  }

  void unlock(Handle lock) override {
    if (!lock.open()) return;
    ReleaseMutex(nativeOf(lock));
    CloseHandle(nativeOf(lock));
  }

  // Where this process may flush a whole volume (an elevated one), one flush of each volume the files
  // and folders lie on makes all of it durable, entries and content. Elsewhere (not elevated, a
  // network share, Wine, which refuses it) each written file is flushed through a handle of its own,
  // and each folder through its handle where the file system takes that (its entries are otherwise
  // the file system journal's to keep).
  base::Error flush(const std::vector<std::string>& folders, const std::vector<std::string>& written) override {
    std::map<std::wstring, VolumeBatch> volumes;
    std::map<std::string, std::wstring> volumeOfFolder;
    const auto batchOf = [&](const std::string& folder) -> VolumeBatch& {
      auto known = volumeOfFolder.find(folder);
      if (known == volumeOfFolder.end()) known = volumeOfFolder.emplace(folder, volumeDevice(folder)).first;
      return volumes[known->second];
    };
    for (const std::string& path : written) batchOf(base::parentFolder(path)).files.push_back(&path);
    for (const std::string& folder : folders) batchOf(folder).folders.push_back(&folder);
    for (const auto& [device, batch] : volumes) {
      if (!device.empty() && flushVolume(device)) continue;
      for (const std::string* path : batch.files) {
        if (base::Error flushed = flushFile(*path); flushed.failed()) return flushed;
      }
      for (const std::string* folder : batch.folders) flushFolder(*folder);
    }
    return {};
  }

 private:
  // A link to a folder goes as the link, opened as itself; never the folder it names. A system that
  // opens the folder instead (Wine, for a Unix link, where removing it removes an empty folder it
  // names) keeps the link.
  Outcome removeFolderLink(const std::string& path) {
    OwnedHandle link(CreateFileW(toWidePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link.valid()) return failed("unlink", path, GetLastError());
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(link.get(), FileBasicInfo, &info, sizeof info)) {
      return failed("unlink", path, GetLastError());
    }
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return {base::Error::failure("unlink " + path + ": this system opens the folder a link names, not the link; it stays"),
              Cause::Other};
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
      return failed("unlink", path, GetLastError());
    }
    return {};
  }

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
