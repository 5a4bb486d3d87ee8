#pragma once

#include <string>
#include <string_view>

namespace base {

// Upper-cases UTF-8 text: every letter that has an upper-case form, not only ASCII ("straße" becomes
// "STRASSE"). Bytes that are not valid UTF-8 pass through unchanged.
std::string toUpperCase(std::string_view text);

// Whether `text`, upper-cased as toUpperCase does, begins with `upperPrefix` (already upper-cased):
// "Straße" begins with "STRAS" and with "STRASSE". Reads only as much of `text` as the prefix
// needs and allocates nothing, so it is cheap enough to ask of a hundred thousand names.
bool startsWithIgnoringCase(std::string_view text, std::string_view upperPrefix);

}  // namespace base
