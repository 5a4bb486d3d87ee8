#pragma once

#include <string_view>

// The three values this build of the tool is made for. One build serves one driver and one platform.
namespace kvn::driver {

inline constexpr std::string_view code = "my";
inline constexpr std::string_view platform = "x64";
inline constexpr std::string_view version = "17";
// The release this executable belongs to, as its archive's VERSION file and the Windows version
// record name it. Kept in the executable (see util_command.cpp), where a look for "Korvane release "
// finds it on a host: grep -ao 'Korvane release [0-9.]*' kvn_my.deployment.x64
inline constexpr char release[] = "Korvane release 17.2.10434.0";

}  // namespace kvn::driver
