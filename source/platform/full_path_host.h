#pragma once

// The system's halves of full_path.cpp, one file per system. Internal to the platform layer.

#include <string>

namespace platform::host {

// The path made absolute against the current folder (on Windows: as the file functions do it), cleaned.
std::string absolutePath(const std::string& path);

// The absolute path of an existing entry with every link resolved; empty when it cannot be resolved.
std::string finalPathOfExisting(const std::string& path);

}  // namespace platform::host
