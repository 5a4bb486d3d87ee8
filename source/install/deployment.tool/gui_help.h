#pragma once

#include <string>
#include <string_view>

namespace kvn {

// The body of the Help pop-up, after the platform warning (colour tags included).
extern const std::string_view helpText;

// The three warning lines at the head of the Help text: which platform this tool serves and which
// tool to use for the other. Unknown platforms leave both names empty.
std::string platformText(const std::string& platform);

}  // namespace kvn
