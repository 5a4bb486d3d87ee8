/*
 * Answers queryStatus on POSIX with stat or lstat, chosen by FollowLinks, and turns the result
 * into a FileStatus. The identity field is left unset here.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_kind_posix.h"
#include "platform/file_status.h"
#include "platform/system_error_posix.h"

namespace platform {

StatusResult queryStatus(const std::string& path, FollowLinks follow) {
  StatusResult result;
  const char* operation = follow == FollowLinks::Yes ? "stat" : "lstat";
  // An empty path fails as ENOENT without any system call, so the caller sees it as missing.
  if (path.empty()) {
    result.missing = true;
    result.error = posix::systemError(operation, path, ENOENT);
    return result;
  }
  struct stat info {};
  const int status = follow == FollowLinks::Yes ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (status != 0) {
    // errno is saved at once, before the calls below can change it.
    const int error = errno;
    result.missing = posix::isMissingError(error);
    result.error = posix::systemError(operation, path, error);
    return result;
  }
  result.status.kind = posix::kindOfMode(info.st_mode);
  result.status.permissions = static_cast<unsigned>(info.st_mode) & 0777u;
  result.status.size = static_cast<std::uint64_t>(info.st_size);
  result.status.owner = static_cast<std::int64_t>(info.st_uid);
  return result;
}

}  // namespace platform
