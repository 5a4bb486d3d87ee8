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

}  // namespace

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
    const auto found = std::lower_bound(std::begin(upperCaseTable), std::end(upperCaseTable), code,
                                        [](const UpperCaseMapping& row, char32_t key) { return row.code < key; });
    if (found != std::end(upperCaseTable) && found->code == code) {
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
