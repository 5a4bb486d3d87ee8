// The file-system steps of a copy transaction, Windows side.

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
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

Outcome failed(std::string_view operation, const std::string& path, DWORD code) {
  return {systemError(operation, path, code), causeOf(code)};
}

Opened openFailed(std::string_view operation, const std::string& path, DWORD code) {
  Opened opened;
  opened.error = systemError(operation, path, code);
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

void clearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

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
    OwnedHandle file(CreateFileW(toWidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    if (!file.valid()) return openFailed("open", path, GetLastError());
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

  // The system carries attributes and security with the file's place when it is replaced.
  base::Error carryOver(Handle, Handle, const std::string&) override { return {}; }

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
    DWORD flags = 0;
    if (replace == Replace::Yes) {
      clearReadOnly(wideTo);  // a read-only file can be neither replaced nor deleted
      flags = MOVEFILE_REPLACE_EXISTING;
    }
    if (!MoveFileExW(toWidePath(from).c_str(), wideTo.c_str(), flags)) return failed("rename", to, GetLastError());
    return {};
  }

  Replaced replaceFile(const std::string& staged, const std::string& destination, const std::string& kept) override {
    const std::wstring wideStaged = toWidePath(staged);
    const std::wstring wideDestination = toWidePath(destination);
    const std::wstring wideKept = toWidePath(kept);
    const DWORD stagedAttributes = GetFileAttributesW(wideStaged.c_str());
    const DWORD oldAttributes = GetFileAttributesW(wideDestination.c_str());
    // The new file keeps the old one's security and attributes; the old one stays, as `kept`.
    clearReadOnly(wideStaged);
    if (!ReplaceFileW(wideDestination.c_str(), wideStaged.c_str(), wideKept.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
      const DWORD code = GetLastError();
      if (stagedAttributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wideStaged.c_str(), stagedAttributes);
      // The old file is at `kept` already and the new one could not take its place.
      const bool keptAside = code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return {systemError("rename", kept, code), Cause::Exists, false};
      return {systemError("rename", destination, code), causeOf(code), keptAside};
    }
    // Attributes of the place carried over as an in-place write would have kept them (some systems'
    // replace does not); the read-only mark follows the payload file.
    DWORD attributes = (oldAttributes == INVALID_FILE_ATTRIBUTES ? 0 : oldAttributes & placeAttributes);
    if (stagedAttributes != INVALID_FILE_ATTRIBUTES) attributes |= stagedAttributes & FILE_ATTRIBUTE_READONLY;
    SetFileAttributesW(wideDestination.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
    return {};
  }

  Outcome remove(const std::string& path) override {
    const std::wstring wide = toWidePath(path);
    clearReadOnly(wide);
    if (DeleteFileW(wide.c_str())) return {};
    const DWORD code = GetLastError();
    if (RemoveDirectoryW(wide.c_str())) return {};  // a link to a folder
    return failed("unlink", path, code);
  }

  Outcome removeFolder(const std::string& path) override {
    const std::wstring wide = toWidePath(path);
    clearReadOnly(wide);
    if (!RemoveDirectoryW(wide.c_str())) return failed("rmdir", path, GetLastError());
    return {};
  }

  Outcome removeTree(const std::string& path) override {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("remove", path, GetLastError());
    // A link (reparse point) is removed itself, never what it names.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return remove(path);
    Outcome result;
    for (const FolderEntry& entry : listFolder(path).entries) {
      const Outcome removed = removeTree(base::joinPath(path, entry.name));
      if (result.ok() && removed.failed()) result = removed;
    }
    const Outcome folder = removeFolder(path);
    return result.failed() ? result : folder;
  }

  base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned bits,
                               unsigned& previous) override {
    std::string path = root;
    for (const std::string& step : steps) path = base::joinPath(path, step);
    // Opened as it stands: a link (reparse point) swapped in for a folder below the root is refused.
    OwnedHandle folder(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!folder.valid()) return systemError("chmod", path, GetLastError());
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &info, sizeof info)) {
      return systemError("chmod", path, GetLastError());
    }
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!steps.empty() && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      return systemError("chmod", path, ERROR_DIRECTORY);
    }
    const bool wasReadOnly = (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    previous = wasReadOnly ? 0555u : 0777u;
    if (readOnlyBits(bits) == wasReadOnly) return {};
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

  // Each written file is flushed through a handle of its own; folder entries are kept by the file
  // system's own journal.
  base::Error flush(const std::vector<std::string>&, const std::vector<std::string>& written) override {
    for (const std::string& path : written) {
      const std::wstring wide = toWidePath(path);
      // A read-only file opens for writing only once the mark is off; it goes back on at once.
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
      if (readOnly) SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      const bool flushed = file.valid() && FlushFileBuffers(file.get());
      const DWORD code = GetLastError();
      if (readOnly) SetFileAttributesW(wide.c_str(), attributes);
      if (!flushed) return systemError("flush", path, code);
    }
    return {};
  }

 private:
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
