#pragma once

// The system's halves of full_path.cpp, one file per system. Internal to the platform layer.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::host {

// The path made absolute against the current folder (on Windows: as the file functions do it), cleaned.
std::string absolutePath(const std::string& path);

// The absolute path of an existing entry with every link resolved; empty when it cannot be resolved.
std::string finalPathOfExisting(const std::string& path);

// What tells one existing entry from every other on this host: its volume and its number there.
struct EntryIdentity {
  std::uint64_t volume = 0;
  std::uint64_t number = 0;
  bool operator==(const EntryIdentity&) const = default;
};
// The identity of the existing entry at `path`, links followed; none when it cannot be opened.
std::optional<EntryIdentity> identityOf(const std::string& path);

}  // namespace platform::host
