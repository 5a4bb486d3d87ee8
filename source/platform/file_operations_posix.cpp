// Folders, permission bits, symbolic links and tidying up for the tree copier. POSIX side; file
// content is put in place by file_copy_posix.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_kind_posix.h"
#include "platform/file_operations.h"
#include "base/path.h"
#include "platform/folder_listing.h"
#include "platform/system_error_posix.h"

namespace platform::files {

using posix::systemError;

namespace {

// True only when the name begins with the prefix, since rfind from position 0 can match nowhere
// else: ".kvn-tmp-12-3" counts and "a.kvn-tmp-1" does not.
bool isTemporaryName(const std::string& name) { return name.rfind(temporaryPrefix, 0) == 0; }

}  // namespace

// Maps the refusal to the errno the system itself would give, EEXIST or EISDIR, so the text reads
// as if the operation had been tried.
base::Error refusal(const std::string& operation, const std::string& path, Refusal why) {
  return systemError(operation, path, why == Refusal::Exists ? EEXIST : EISDIR);
}

Destination resolveDestination(const std::string& given) {
  std::string path = given;
  // Follows at most 40 links, one per pass, each seen with lstat so the link itself is examined; a
  // longer chain or a loop ends in ELOOP below.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      const int error = errno;
      // A missing entry is no failure: the path reached so far is where a new file will be made.
      if (error == ENOENT) return {base::Error{}, path, false, FileKind::Other};
      return {systemError("open", given, error), path, false, FileKind::Other};
    }
    if (!S_ISLNK(info.st_mode)) return {base::Error{}, path, true, posix::kindOfMode(info.st_mode)};
    const LinkText link = readLink(path);
    if (link.error.failed()) return {link.error, path, true, FileKind::Symlink};
    // An absolute target replaces the path. A relative one is joined onto the folder holding the
    // link, "a" for the link "a/l".
    path = (!link.text.empty() && link.text.front() == '/') ? base::cleanPath(link.text)
                                                              : base::joinPath(base::parentFolder(path), link.text);
  }
  return {systemError("open", given, ELOOP), path, true, FileKind::Symlink};
}

std::string temporaryName(const std::string& folder) {
  // The process id is taken once. The counter makes each later name in the same process differ:
  // ".kvn-tmp-<pid>-0", then "-1", and so on.
  static const std::string process = std::to_string(::getpid());
  static unsigned counter = 0;
  return base::joinPath(folder, temporaryPrefix + process + "-" + std::to_string(counter++));
}

base::Error placeFolder(const std::string& staged, const std::string& destination) {
#if defined(__linux__)
  // Never onto something that appeared there since the copy was planned (rename would take an
  // empty folder's place).
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return base::Error::success();
  }
  // EINVAL or ENOSYS means the kernel or file system does not offer RENAME_NOREPLACE, so the plain
  // path below is tried; any other failure is final.
  if (errno != EINVAL && errno != ENOSYS) return systemError("rename", destination, errno);
#endif
  struct stat info {};
  // Anything found at the destination is refused as EEXIST first.
  if (::lstat(destination.c_str(), &info) == 0) return systemError("rename", destination, EEXIST);
  if (::rename(staged.c_str(), destination.c_str()) != 0) return systemError("rename", destination, errno);
  return base::Error::success();
}

void removeTree(const std::string& path) {
  struct stat info {};
  // lstat keeps links from being followed: a link, even one to a folder, is unlinked rather than
  // descended into.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);  // a read-only folder of the copy's own must still be emptied
  // Children go first, since rmdir only removes an empty folder.
  for (const FolderEntry& entry : listFolder(path).entries) removeTree(base::joinPath(path, entry.name));
  ::rmdir(path.c_str());
}

base::Error makeFolder(const std::string& path, unsigned permissions) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) != 0) return systemError("mkdir", path, errno);
  return base::Error::success();
}

base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned permissions,
                       unsigned& previous) {
  // Only the root is opened through the ordinary path. Each step below is opened relative to the
  // folder before it with O_NOFOLLOW, so a symbolic link in place of a step fails the open.
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return systemError("chmod", root, errno);
  std::string path = root;
  for (const std::string& step : steps) {
    path = base::joinPath(path, step);
    const int next = ::openat(folder, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(folder);
    if (next < 0) return systemError("chmod", path, error);
    folder = next;
  }
  struct stat info {};
  int result = ::fstat(folder, &info);
  if (result == 0) {
    // Only the nine permission bits are compared and reported. fchmod runs only when they differ,
    // so a folder already right is left untouched.
    previous = static_cast<unsigned>(info.st_mode) & 0777u;
    if (previous != (permissions & 0777u)) result = ::fchmod(folder, static_cast<mode_t>(permissions & 0777u));
  }
  // Read whether or not a call failed; it is used only when result is non-zero.
  const int error = errno;
  ::close(folder);
  if (result != 0) return systemError("chmod", path, error);
  return base::Error::success();
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

void removeFolder(const std::string& path) { ::rmdir(path.c_str()); }

void removeStaleTemporaries(const std::string& folder) {
  const ListResult listing = listFolder(folder);
  for (const FolderEntry& entry : listing.entries) {
    if (isTemporaryName(entry.name)) removeTree(base::joinPath(folder, entry.name));
  }
}

LinkText readLink(const std::string& path) {
  LinkText link;
  // Starts at 256 bytes. readlink adds no terminator and does not say when it truncated.
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      link.error = systemError("readlink", path, errno);
      return link;
    }
    // A length that fills the whole buffer may have been cut short, so the buffer doubles (256,
    // 512, 1024 and so on) and the read repeats.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      link.text.assign(buffer.data(), static_cast<std::size_t>(length));
      return link;
    }
    buffer.resize(buffer.size() * 2);
  }
}

base::Error makeLink(const std::string& text, const std::string& path) {
  // symlink itself fails with EEXIST when anything, a link included, stands at path.
  if (::symlink(text.c_str(), path.c_str()) != 0) return systemError("symlink", path, errno);
  return base::Error::success();
}

}  // namespace platform::files
