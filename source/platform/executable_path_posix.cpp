/*
 * Returns the running executable's path. On Apple systems it asks _NSGetExecutablePath and
 * resolves the answer with realpath; elsewhere it reads the /proc/self/exe link.
 */
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/executable_path.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace platform {

std::string executablePath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // The first call, with no buffer, only reports the size needed.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::string();
  char resolved[PATH_MAX];
  // If resolving fails, the unresolved path is returned.
  if (::realpath(buffer.data(), resolved) == nullptr) return std::string(buffer.data());
  return std::string(resolved);
#else
  // The kernel's link names the executable itself, whatever folder the process was started from.
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink adds no terminator and truncates silently. A result that fills the buffer may be
    // cut short, so the buffer doubles (256, 512, …) and the read is repeated.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace platform
