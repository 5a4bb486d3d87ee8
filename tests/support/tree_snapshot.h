#pragma once

// A byte-for-byte picture of a folder tree, for checking that a run left it exactly as it was:
// one line per entry (links not followed) with its kind, full mode, owner and group, and its
// content, link text or device number. POSIX only.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kvn_test {

inline std::string describeEntry(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  std::ostringstream line;
  line << std::oct << info.st_mode << std::dec << ' ' << info.st_uid << ':' << info.st_gid;
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    line << " \"" << std::string(std::istreambuf_iterator<char>(in), {}) << '"';
  } else if (S_ISLNK(info.st_mode)) {
    line << " -> " << std::filesystem::read_symlink(path).string();
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    line << " device " << major(info.st_rdev) << ',' << minor(info.st_rdev);
  }
  return line.str();
}

// Every entry under `root` and `root` itself, in name order.
inline std::string snapshotTree(const std::filesystem::path& root) {
  std::string picture = ". " + describeEntry(root) + "\n";
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, error))) return picture;
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    picture += std::filesystem::relative(entry, root).string() + " " + describeEntry(entry) + "\n";
  }
  return picture;
}

}  // namespace kvn_test
