#pragma once

// A small folder tree in a fresh temporary folder, removed again when the test ends. Names are
// UTF-8 in the program; std::filesystem needs them as char8_t to read them so on every system.

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace browser_test {

inline std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string toUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempTree {
 public:
  // The fixture's own folder, as the program sees paths (UTF-8).
  std::string path() const { return toUtf8(root()); }
  std::string path(const std::string& relative) const { return toUtf8(root() / fromUtf8(relative)); }

  void folder(const std::string& relative) const { std::filesystem::create_directories(root() / fromUtf8(relative)); }
  void file(const std::string& relative) const { kvn_test::writeFile(root() / fromUtf8(relative), "sample\n"); }
  void remove(const std::string& relative) const { std::filesystem::remove_all(root() / fromUtf8(relative)); }

 private:
  const std::filesystem::path& root() const { return folder_.path(); }

  kvn_test::TempFolder folder_;
};

}  // namespace browser_test
