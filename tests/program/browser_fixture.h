#pragma once

// A small folder tree in a fresh temporary folder, removed again when the test ends. Names are
// UTF-8 in the program; std::filesystem needs them as char8_t to read them so on every system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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
  TempTree() {
    std::random_device seed;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kvn_browser_") + (info ? info->name() : "test") + "_" +
                       std::to_string(seed());
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The fixture's own folder, as the program sees paths (UTF-8).
  std::string path() const { return toUtf8(root_); }
  std::string path(const std::string& relative) const { return toUtf8(root_ / fromUtf8(relative)); }

  void folder(const std::string& relative) const { std::filesystem::create_directories(root_ / fromUtf8(relative)); }
  void file(const std::string& relative) const {
    std::filesystem::create_directories((root_ / fromUtf8(relative)).parent_path());
    std::ofstream(root_ / fromUtf8(relative)) << "sample\n";
  }
  void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / fromUtf8(relative)); }

 private:
  std::filesystem::path root_;
};

}  // namespace browser_test
