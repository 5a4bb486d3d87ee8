#include "base/terminal_text.h"

namespace base {

std::string terminalSafeText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto code = static_cast<unsigned char>(text[at]);
    const bool secondSetControl = code == 0xC2 && at + 1 < text.size() &&
                                  static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                                  static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (secondSetControl) {
      shown += '?';
      ++at;  // both bytes of the character
    } else if ((code < 0x20 && code != '\n' && code != '\t') || code == 0x7F) {
      shown += '?';
    } else {
      shown += text[at];
    }
  }
  return shown;
}

}  // namespace base

namespace base {

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto code = static_cast<unsigned char>(text[at]);
    const bool secondSetControl = code == 0xC2 && at + 1 < text.size() &&
                                  static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                                  static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (secondSetControl) ++at;
    if (secondSetControl || code < 0x20 || code == 0x7F) {
      shown += "\xEF\xBF\xBD";
    } else {
      shown += text[at];
    }
  }
  return shown;
}

}  // namespace base
