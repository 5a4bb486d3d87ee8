#include "base/text_case.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace base {

namespace {

struct UpperCaseMapping {
  char32_t code;
  char32_t upper[3];
};

constexpr UpperCaseMapping upperCaseTable[] = {
#include "base/upper_case_table.inc"
};

// The upper-case form of `code`; none when it has none of its own.
const UpperCaseMapping* upperCaseOf(char32_t code) {
  const auto found = std::lower_bound(std::begin(upperCaseTable), std::end(upperCaseTable), code,
                                      [](const UpperCaseMapping& row, char32_t key) { return row.code < key; });
  return found != std::end(upperCaseTable) && found->code == code ? found : nullptr;
}

}  // namespace

bool startsWithIgnoringCase(std::string_view text, std::string_view upperPrefix) {
  std::size_t matched = 0;
  std::string piece;  // one character's upper-case form: a few bytes, kept in the string itself
  while (matched < upperPrefix.size()) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text.front());
    char32_t code = 0;
    const std::size_t length = lead < 0x80 ? 1 : utf8::decode(text, code);
    piece.clear();
    if (lead < 0x80) {
      piece.push_back(lead >= 'a' && lead <= 'z' ? static_cast<char>(lead - 'a' + 'A') : static_cast<char>(lead));
    } else if (length == 0) {
      piece.push_back(text.front());  // not UTF-8: the byte as it is, as toUpperCase leaves it
    } else if (const UpperCaseMapping* upper = upperCaseOf(code)) {
      for (char32_t part : upper->upper) {
        if (part != 0) utf8::append(piece, part);
      }
    } else {
      piece.append(text.substr(0, length));
    }
    text.remove_prefix(length == 0 ? 1 : length);
    // The prefix may end inside one character's form ("S" against "ß", which is "SS").
    const std::size_t compared = std::min(piece.size(), upperPrefix.size() - matched);
    if (upperPrefix.compare(matched, compared, piece, 0, compared) != 0) return false;
    matched += compared;
  }
  return true;
}

std::string toUpperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = utf8::decode(text, code);
    if (length == 0) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    if (const UpperCaseMapping* found = upperCaseOf(code)) {
      for (char32_t upper : found->upper) {
        if (upper != 0) utf8::append(out, upper);
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace base
