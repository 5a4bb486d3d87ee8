#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal_info.h"
#include "platform/text_file.h"

namespace platform {

namespace {

// Where terminal descriptions are kept, in the order the curses library looks: TERMINFO, the
// user's own, TERMINFO_DIRS (an empty entry: the system's), then the system's folders.
std::vector<std::string> descriptionFolders() {
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own && *own) folders.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.terminfo");
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs && *dirs) {
    std::string_view rest = dirs;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      folders.emplace_back(folder.empty() ? "/usr/share/terminfo" : folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
    folders.emplace_back(system);
  }
  return folders;
}

}  // namespace

std::optional<bool> terminalMovesCursor(std::string_view term) {
  // A name is a file name, never a path: TERM is the user's, but no text of it reaches elsewhere.
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& folder : descriptionFolders()) {
    // Folders named by the first letter (Linux) or by its code in hexadecimal (macOS).
    for (const std::string& letter : {std::string(1, term[0]), std::string(hex)}) {
      const ReadResult read = readWholeFile(folder + "/" + letter + "/" + std::string(term));
      if (read.error.failed()) continue;
      if (const std::optional<bool> moves = describedTerminalMovesCursor(read.content)) return moves;
    }
  }
  return std::nullopt;
}

}  // namespace platform
