#include "tui/core/console_output.h"

namespace tui {

ConsoleFrame splitPrivateModes(std::string_view frame) {
  constexpr std::string_view introducer = "\x1b[?";
  ConsoleFrame result;
  result.text.reserve(frame.size());
  std::size_t i = 0;
  while (i < frame.size()) {
    const std::size_t found = frame.find(introducer, i);
    if (found == std::string_view::npos) break;
    std::size_t end = found + introducer.size();
    while (end < frame.size() && ((frame[end] >= '0' && frame[end] <= '9') || frame[end] == ';')) ++end;
    if (end == frame.size()) break;  // cut short: passed on as it is
    result.text.append(frame.substr(i, found - i));
    const std::string_view modes = frame.substr(found + introducer.size(), end - found - introducer.size());
    const char action = frame[end];
    if (modes == "25" && (action == 'h' || action == 'l')) result.cursorVisible = action == 'h';
    // Every other private mode (synchronized output, among others) has no console counterpart.
    i = end + 1;
  }
  result.text.append(frame.substr(i));
  return result;
}

}  // namespace tui
