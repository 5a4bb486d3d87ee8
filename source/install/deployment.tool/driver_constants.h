#pragma once

#include <string_view>

// The three values this build of the tool is made for. One build serves one driver and one platform.
namespace kvn::driver {

inline constexpr std::string_view code = "my";
inline constexpr std::string_view platform = "x64";
inline constexpr std::string_view version = "17";

}  // namespace kvn::driver
