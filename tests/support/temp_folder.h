#pragma once

// A temporary folder for one test, removed with everything in it when the test ends, and small
// helpers to lay out and read back file fixtures.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kvn_test {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() : TempFolder(fs::temp_directory_path()) {}
  // A folder under `under`, for a fixture that needs another file system than the usual one.
  explicit TempFolder(const fs::path& under) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = under / ("kvn-test-" + std::to_string(random()));
      if (fs::create_directory(candidate, error)) {
        path_ = fs::canonical(candidate);
        return;
      }
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code error;
    // Read-only folders made by a test must not keep their entries from being removed.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
      }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
  }

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view relative) const { return path_ / fs::path(relative); }

 private:
  fs::path path_;
};

// Writes `content` to `path`, creating its folders.
inline void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Changes the current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
  }

 private:
  fs::path previous_;
};

}  // namespace kvn_test
