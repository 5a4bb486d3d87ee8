#pragma once

#include <string>
#include <string_view>

namespace base {

// Upper-cases UTF-8 text: every letter that has an upper-case form, not only ASCII ("straße" becomes
// "STRASSE"). Bytes that are not valid UTF-8 pass through unchanged.
std::string toUpperCase(std::string_view text);

}  // namespace base
