#pragma once

#include <string>
#include <string_view>

namespace base::utf8 {

// Decodes the character at the start of `text` (which must not be empty) into `code` and returns its
// length in bytes; returns 0 when the bytes there are not well-formed UTF-8 (overlong forms and
// surrogates included).
std::size_t decode(std::string_view text, char32_t& code);

void append(std::string& out, char32_t code);

}  // namespace base::utf8
