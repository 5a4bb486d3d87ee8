/*
 * Builds "<operation> <path>: <strerror text>" errors from errno values and recognises the codes
 * that mean an entry does not exist.
 */
#include "platform/system_error_posix.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::posix {

base::Error systemError(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += std::strerror(errorNumber);
  return base::Error::failure(std::move(message));
}

// ENOTDIR counts as missing: "file.txt/x" passes through something that is not a folder.
bool isMissingError(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

}  // namespace platform::posix
