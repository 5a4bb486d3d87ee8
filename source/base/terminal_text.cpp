/*
 * Two filters for text bound for the screen. terminalSafeText works byte by byte and replaces only
 * control bytes and two-byte C1 controls with "?". visibleText decodes every byte outside
 * printable ASCII with utf8::decode and replaces controls and malformed bytes with U+FFFD.
 */
#include "base/terminal_text.h"

#include "base/utf8.h"

namespace base {

std::string terminalSafeText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto code = static_cast<unsigned char>(text[at]);
    // 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of U+0080 to U+009F. Every other byte above
    // 0x7F is copied as it is, well-formed or not.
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

std::string visibleText(std::string_view text) {
  constexpr std::string_view replacementMark = "\xEF\xBF\xBD";  // U+FFFD
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) {  // printable ASCII, the common case
      shown += text[at++];
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8::decode(text.substr(at), code);
    // Tab and line feed decode to codes below 0x20, so they are replaced here too.
    const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
    if (length == 0 || control) {
      shown += replacementMark;
      // For example, byte 0xFF gives length 0, so one mark is written and one byte is skipped.
      // "\xC2\x85" has length 2 and is a control, so both bytes become a single mark.
      at += length == 0 ? 1 : length;  // a byte that is not UTF-8 is one mark of its own
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

}  // namespace base
