/*
 * Implements the tree copier's file-system steps with Win32 calls: folders, file content staged or
 * written in place, the read-only attribute standing for permission bits, symbolic links and
 * junctions, and tidying up. A payload file goes through stageFile, which opens the source, probes
 * an existing destination for writing and deletion, and fills a fresh unshared temporary beside it
 * through fillNewFile and copyContent. placeFile then renames it into place, keeping the old file
 * under a second name so putBack can undo the step. When the folder refuses new files, stageFile
 * answers inPlace and writeInPlace overwrites the destination instead. Handle closes what each
 * function opened on every return, and removals clear the read-only attribute first, because the
 * system refuses to delete read-only entries.
 */
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/folder_listing.h"
#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"

namespace platform::files {

namespace {

using windows::systemError;
using windows::toWidePath;

// Full sharing on opens of existing entries: such an open then fails only when a handle already
// open elsewhere refuses to share, which is how a file in use shows itself.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope, unless closed before.
class Handle {
 public:
  // Takes ownership of `handle`; INVALID_HANDLE_VALUE or null means nothing is held.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // Both values count as no handle, so neither is ever passed to CloseHandle by reset or the
  // destructor.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset(HANDLE handle) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now and reports whether the close succeeded. The handle is marked invalid either way,
  // so the destructor does not close it a second time.
  bool close() {
    const BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(toWidePath(path).c_str()); }

// "C:\x" and "C:/x" count, as does anything starting with a slash or backslash ("\\host\share",
// "\x"). A drive-relative "C:x" does not, and its callers join it to the link's folder.
bool isAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool isLink(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  // A path whose attributes cannot be read counts as no link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A new, empty temporary file beside `destination`, open for writing and shared with nobody.
HANDLE createTemporaryFile(const std::string& destination, std::string& name) {
  const std::string folder = base::parentFolder(destination);
  // Loops only while the name is taken (ERROR_FILE_EXISTS), and each pass draws a fresh name from
  // the counter. Any other failure returns INVALID_HANDLE_VALUE and leaves the last error for the
  // caller to read.
  for (;;) {
    name = temporaryName(folder);
    // CREATE_NEW never opens an existing file, and share mode 0 keeps every other open out until
    // the handle closes.
    HANDLE handle = CreateFileW(toWidePath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
}

// Bytes read and written at a time: up to 1 MiB, no more than the file holds, so a payload of small
// files costs no large buffer each.
DWORD chunkLength(HANDLE in) {
  constexpr LONGLONG largest = LONGLONG{1} << 20;
  constexpr DWORD unknownLength = DWORD{64} << 10;
  LARGE_INTEGER size{};
  // A 300-byte file gets a 300-byte buffer and a 5 MiB file a 1 MiB one. An empty file, or one
  // whose size cannot be read, gets 64 KiB.
  if (!GetFileSizeEx(in, &size) || size.QuadPart <= 0) return unknownLength;
  return static_cast<DWORD>(std::min(size.QuadPart, largest));
}

// Copies the rest of `in` into `out` in chunks, telling `onChunk` after each.
base::Error copyContent(HANDLE in, HANDLE out, const std::string& source, const std::string& destination,
                  const ChunkHandler& onChunk) {
  const DWORD length = chunkLength(in);
  // Left uninitialised: only the bytes ReadFile filled are ever written out.
  const auto buffer = std::make_unique_for_overwrite<char[]>(length);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, buffer.get(), length, &read, nullptr)) {
      return systemError("read", source, GetLastError());
    }
    // A read of zero bytes marks the end of the source.
    if (read == 0) return base::Error::success();
    DWORD done = 0;
    // WriteFile may write fewer bytes than asked, so the rest of the chunk is written until all
    // `read` bytes are out.
    while (done < read) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.get() + done, read - done, &written, nullptr)) {
        return systemError("write", destination, GetLastError());
      }
      done += written;
    }
    // The handler hears of a chunk only once it is fully written. A false answer stops the copy
    // with ERROR_OPERATION_ABORTED, and the caller decides what becomes of the partly written
    // file.
    if (!onChunk(read)) return systemError("write", destination, ERROR_OPERATION_ABORTED);
  }
}

// The read-only attribute is the one permission bit Windows keeps: set when no write bit is.
base::Error setReadOnly(HANDLE file, bool readOnly, const std::string& path) {
  // The current basic information is read first and written back with only the attributes changed,
  // so the timestamps it carries stay as they were.
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so both flags are cleared and NORMAL returns only
  // when nothing else remains. ARCHIVE|READONLY made writable becomes ARCHIVE; READONLY alone
  // becomes NORMAL.
  DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  return base::Error::success();
}

// Opens the payload file for reading; `readOnly` receives its read-only attribute.
base::Error openSource(const std::string& source, Handle& in, bool& readOnly) {
  // Shares reading and deletion but not writing. The open fails while another program has the
  // source open for writing, and no one can start writing it while the copy reads.
  in.reset(CreateFileW(toWidePath(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return systemError("open", source, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info)) return systemError("stat", source, GetLastError());
  // Only the read-only attribute is carried over; it stands for the source's permission bits.
  readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return base::Error::success();
}

// Opens the existing destination with `access`, never through a link, and makes sure it is a
// file on a disk (not a folder, a device or a pipe).
base::Error openExisting(const std::string& destination, DWORD access, DWORD disposition, Handle& out) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it names, so the attribute
  // check below sees the link and refuses it.
  out.reset(CreateFileW(toWidePath(destination).c_str(), access, shareAll, nullptr, disposition,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return systemError("open", destination, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(out.get(), &info) != 0;
  // A failed information query is refused too, since nothing then shows the entry is an ordinary
  // file.
  if (GetFileType(out.get()) != FILE_TYPE_DISK || !known ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    // On a refusal the handle is closed at once, so the caller holds nothing open.
    out.reset(INVALID_HANDLE_VALUE);
    return base::Error::failure("replace " + destination + ": a device, named pipe or socket is never replaced");
  }
  return base::Error::success();
}

// A failure to read or change the attributes is ignored here; it shows in the delete or rename
// that follows.
void clearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

// Errors meaning the folder takes no new file. For a replaced destination, stageFile then falls
// back to writing in place.
bool cannotCreateIn(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

// Fills the new file `out` (at `written`) from `in`, carries the read-only attribute and closes it.
// On a failure the new file is removed.
base::Error fillNewFile(HANDLE in, Handle& out, bool readOnly, const std::string& source, const std::string& destination,
                  const std::string& written, const ChunkHandler& onChunk) {
  // The read-only attribute is set last, through the same handle, after all the content is
  // written.
  base::Error result = copyContent(in, out.get(), source, destination, onChunk);
  if (result.ok() && readOnly) result = setReadOnly(out.get(), true, destination);
  // The handle is closed before any removal, because an open unshared handle would make the delete
  // fail. A close failure is reported only when nothing failed before it.
  if (!out.close() && result.ok()) result = systemError("close", destination, GetLastError());
  // removeFile clears a read-only attribute that may have been set just above, so the failed file
  // can still be deleted.
  if (result.failed()) removeFile(written);
  return result;
}

// The reparse data of a symbolic link or a junction, laid out as the system returns it.
struct ReparseData {
  // Mirrors the fixed head of the system's reparse data buffer: a 4-byte tag, the data length, a
  // reserved word, then the byte offsets and lengths of the two names, 16 bytes in all.
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
};
// The symbolic-link flag marking a target relative to the link's folder.
constexpr ULONG symlinkFlagRelative = 1;

}  // namespace

base::Error refusal(const std::string& operation, const std::string& path, Refusal why) {
  // Exists maps to ERROR_ALREADY_EXISTS and IsAFolder to ERROR_ACCESS_DENIED; systemError turns
  // the code into the platform's text.
  return systemError(operation, path, why == Refusal::Exists ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
}

Destination resolveDestination(const std::string& given) {
  std::string path = given;
  // Up to 40 links are followed, each read by readLink, which takes symbolic links and junctions
  // alike. Past that the result is ERROR_CANT_RESOLVE_FILENAME.
  for (int hop = 0; hop < 40; ++hop) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      // A missing entry is no failure: the path reached so far is where a new file will be made.
      if (windows::isMissingError(error)) return {base::Error{}, path, false, FileKind::Other};
      return {systemError("open", given, error), path, false, FileKind::Other};
    }
    if (!isLink(path)) {
      // Anything that is neither a link nor a folder counts as Regular here; openExisting later
      // refuses devices and pipes.
      return {base::Error{}, path, true, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular};
    }
    const LinkText link = readLink(path);
    if (link.error.failed()) return {link.error, path, true, FileKind::Symlink};
    // An absolute target is taken as it stands; a relative one is joined onto the folder holding
    // the link.
    path = isAbsolute(link.text) ? link.text : base::joinPath(base::parentFolder(path), link.text);
  }
  return {systemError("open", given, ERROR_CANT_RESOLVE_FILENAME), path, true, FileKind::Symlink};
}

std::string temporaryName(const std::string& folder) {
  // Atomic, so names drawn on several threads never repeat; the process id keeps names from
  // different processes apart.
  static std::atomic<unsigned> counter{0};
  return base::joinPath(folder, temporaryPrefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
}

base::Error placeFolder(const std::string& staged, const std::string& destination) {
  // Without MOVEFILE_REPLACE_EXISTING: never onto something that appeared there meanwhile.
  if (!MoveFileExW(toWidePath(staged).c_str(), toWidePath(destination).c_str(), 0)) {
    return systemError("rename", destination, GetLastError());
  }
  return base::Error::success();
}

void removeTree(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Only a real folder is descended into. A link to a folder carries both attributes and is
  // removed as a link, leaving what it names untouched.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const FolderEntry& entry : listFolder(path).entries) removeTree(base::joinPath(path, entry.name));
    // removeFolder clears the read-only attribute before removing.
    removeFolder(path);
  } else {
    removeFile(path);
  }
}

base::Error writeNewFile(const std::string& source, const std::string& path, const ChunkHandler& onChunk) {
  Handle in(INVALID_HANDLE_VALUE);
  bool readOnly = false;
  if (base::Error opened = openSource(source, in, readOnly); opened.failed()) return opened;
  // CREATE_NEW fails when anything already stands at path, so an existing entry is never written
  // over.
  Handle out(CreateFileW(toWidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!out.valid()) return systemError("open", path, GetLastError());
  // The path is passed twice: once as the destination named in failures, and once as the file to
  // remove when the copy fails.
  return fillNewFile(in.get(), out, readOnly, source, path, path, onChunk);
}

// The permission bits are ignored, and the folder takes the default security its parent passes on.
base::Error makeFolder(const std::string& path, unsigned) {
  if (!CreateDirectoryW(toWidePath(path).c_str(), nullptr)) return systemError("mkdir", path, GetLastError());
  return base::Error::success();
}

base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned permissions,
                       unsigned& previous) {
  std::string path = root;
  // The whole path is built first and opened in one call.
  for (const std::string& step : steps) path = base::joinPath(path, step);
  // Opened as it stands: a link (reparse point) swapped in for a folder below the root is refused.
  Handle folder(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, shareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) return systemError("chmod", path, GetLastError());
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &info, sizeof info)) {
    return systemError("chmod", path, GetLastError());
  }
  // Only the folder finally opened is checked: it must be a folder, and below the root it must not
  // be a reparse point; the root itself may be one.
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!steps.empty() && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    return systemError("chmod", path, ERROR_DIRECTORY);
  }
  const bool wasReadOnly = (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Only the read-only state can be reported: 0555 when the attribute is set, 0777 when it is not.
  previous = wasReadOnly ? 0555u : 0777u;
  // The owner write bit decides: 0755 leaves the folder writable, while 0555 makes it read-only.
  // Nothing is written when the attribute already matches.
  const bool readOnly = (permissions & 0200) == 0;
  if (readOnly == wasReadOnly) return base::Error::success();
  return setReadOnly(folder.get(), readOnly, path);
}

StagedFile stageFile(const std::string& source, const std::string& destination, bool replacing,
                     const ChunkHandler& onChunk) {
  StagedFile staged;
  Handle in(INVALID_HANDLE_VALUE);
  bool readOnly = false;
  if (base::Error opened = openSource(source, in, readOnly); opened.failed()) {
    staged.error = opened;
    return staged;
  }
  if (replacing) {
    // It must take writing and replacing, as the file it stands for would have to.
    Handle probe(INVALID_HANDLE_VALUE);
    // The probe asks for write and delete access with full sharing. A read-only file, a file held
    // by a program that shares less, or a device therefore fails here, before any temporary
    // exists. The probe handle closes at the end of this block.
    if (base::Error probed = openExisting(destination, GENERIC_WRITE | DELETE, OPEN_EXISTING, probe); probed.failed()) {
      staged.error = probed;
      return staged;
    }
  }
  // createTemporaryFile writes the chosen name into staged.temporary even when it fails, hence the
  // clear below.
  Handle out(createTemporaryFile(destination, staged.temporary));
  if (!out.valid()) {
    const DWORD error = GetLastError();
    staged.temporary.clear();
    // Only a file being replaced can be written in place; a new destination in a folder that
    // refuses files is a failure naming that folder.
    if (replacing && cannotCreateIn(error)) {
      staged.inPlace = true;  // the folder refuses new files, the file itself takes writing
      return staged;
    }
    staged.error = systemError("create a file in", base::parentFolder(destination), error);
    return staged;
  }
  staged.error = fillNewFile(in.get(), out, readOnly, source, destination, staged.temporary, onChunk);
  // fillNewFile has already removed the temporary on failure, so no name is reported back.
  if (staged.error.failed()) staged.temporary.clear();
  return staged;
}

base::Error placeFile(const std::string& temporary, const std::string& destination, bool replacing, std::string& kept) {
  // kept stays empty for a new destination, which tells putBack to remove rather than restore.
  kept.clear();
  const std::wstring wideDestination = toWidePath(destination);
  const std::wstring wideTemporary = toWidePath(temporary);
  bool movedAside = false;
  if (replacing) {
    // A second name for the old file keeps it for putting back; the destination never goes missing.
    kept = temporaryName(base::parentFolder(destination));
    // When no hard link can be made, the old file is moved aside instead, leaving the destination
    // missing until the rename below.
    if (!CreateHardLinkW(toWidePath(kept).c_str(), wideDestination.c_str(), nullptr)) {
      if (!MoveFileExW(wideDestination.c_str(), toWidePath(kept).c_str(), 0)) {
        const DWORD error = GetLastError();
        kept.clear();
        return systemError("rename", destination, error);
      }
      movedAside = true;
    }
  }
  // Replaces the destination in one rename; with a hard link, the old content lives on under kept.
  if (!MoveFileExW(wideTemporary.c_str(), wideDestination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    // On failure the old file returns. A moved-aside file is renamed back; a second link is simply
    // removed, since the destination still holds the old file.
    if (movedAside) {
      MoveFileExW(toWidePath(kept).c_str(), wideDestination.c_str(), 0);
    } else if (!kept.empty()) {
      removeFile(kept);
    }
    kept.clear();
    return systemError("rename", destination, error);
  }
  return base::Error::success();
}

base::Error putBack(const std::string& destination, const std::string& kept) {
  const std::wstring wideDestination = toWidePath(destination);
  clearReadOnly(wideDestination);  // a read-only file can be neither replaced nor deleted
  // An empty kept means placeFile made a new file, so undoing it is removing it.
  if (kept.empty()) {
    removeFile(destination);
    return base::Error::success();
  }
  // Renaming kept over the destination brings the old file back under its name and drops the kept
  // name in one step.
  if (!MoveFileExW(toWidePath(kept).c_str(), wideDestination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return systemError("rename", destination, GetLastError());
  }
  return base::Error::success();
}

base::Error writeInPlace(const std::string& source, const std::string& destination, const ChunkHandler& onChunk) {
  Handle in(INVALID_HANDLE_VALUE);
  bool readOnly = false;
  if (base::Error opened = openSource(source, in, readOnly); opened.failed()) return opened;
  Handle out(INVALID_HANDLE_VALUE);
  // A fresh handle starts at offset 0, so SetEndOfFile below empties the file before anything is
  // written.
  if (base::Error probed = openExisting(destination, GENERIC_WRITE, OPEN_EXISTING, out); probed.failed()) return probed;
  if (!SetEndOfFile(out.get())) return systemError("truncate", destination, GetLastError());
  base::Error result = copyContent(in.get(), out.get(), source, destination, onChunk);
  // Content first, then the read-only attribute, then close; the first failure among them is the
  // one returned.
  if (result.ok() && readOnly) result = setReadOnly(out.get(), true, destination);
  if (!out.close() && result.ok()) result = systemError("close", destination, GetLastError());
  return result;
}

void removeFile(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  clearReadOnly(wide);
  if (!DeleteFileW(wide.c_str())) RemoveDirectoryW(wide.c_str());  // a link to a folder
}

void removeFolder(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  clearReadOnly(wide);
  RemoveDirectoryW(wide.c_str());
}

void removeStaleTemporaries(const std::string& folder) {
  const ListResult listing = listFolder(folder);
  for (const FolderEntry& entry : listing.entries) {
    // The same prefix test as isTemporaryName on the other system: the name must begin with the
    // prefix.
    if (entry.name.rfind(temporaryPrefix, 0) == 0) removeTree(base::joinPath(folder, entry.name));
  }
}

LinkText readLink(const std::string& path) {
  LinkText link;
  // Opens the link itself; FILE_FLAG_BACKUP_SEMANTICS lets a link to a folder or a junction be
  // opened.
  Handle file(CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    link.error = systemError("readlink", path, GetLastError());
    return link;
  }
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  // FSCTL_GET_REPARSE_POINT fills the buffer with the raw reparse data;
  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE is the most it can return.
  if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    link.error = systemError("readlink", path, GetLastError());
    return link;
  }
  ReparseData data{};
  // A short answer copies only what was returned, and the rest of data stays zero.
  std::memcpy(&data, buffer.data(), std::min<std::size_t>(sizeof data, returned));
  // Symbolic links carry a flags word before the names; junctions do not.
  std::size_t names = sizeof data;
  ULONG flags = 0;
  // For a symbolic link the names start 20 bytes in (16 of head, 4 of flags); for a junction, 16.
  // Any other tag is refused.
  if (data.tag == IO_REPARSE_TAG_SYMLINK) {
    std::memcpy(&flags, buffer.data() + names, sizeof flags);
    names += sizeof flags;
  } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    link.error = systemError("readlink", path, ERROR_NOT_A_REPARSE_POINT);
    return link;
  }
  const std::size_t begin = names + data.substituteNameOffset;
  // A symbolic link with offset 0 and length 24 needs at least 44 bytes returned; fewer means the
  // data is cut short.
  if (begin + data.substituteNameLength > returned) {
    link.error = systemError("readlink", path, ERROR_INVALID_REPARSE_DATA);
    return link;
  }
  // Lengths are in bytes at two bytes per wchar_t, so 24 bytes give 12 characters.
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

base::Error makeLink(const std::string& text, const std::string& path) {
  std::string target = text;
  // Forward slashes become backslashes before the target is used or stored.
  for (char& c : target) {
    if (c == '/') c = '\\';
  }
  // A link to a folder must say so when it is made; what it names is looked up beside the link.
  const std::string named = isAbsolute(target) ? target : base::joinPath(base::parentFolder(path), target);
  // A target that cannot be found gets a file link.
  const DWORD namedAttributes = attributesOf(named);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (namedAttributes != INVALID_FILE_ATTRIBUTES && (namedAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  const std::wstring wideTarget = windows::toWide(target);
  const std::wstring widePath = toWidePath(path);
  bool made = CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), flags);
  DWORD error = made ? ERROR_SUCCESS : GetLastError();
  // On ERROR_INVALID_PARAMETER the call is retried once without the unprivileged flag, which then
  // needs the right to make links.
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
  return base::Error::success();
}

}  // namespace platform::files
