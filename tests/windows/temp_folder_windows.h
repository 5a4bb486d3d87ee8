#pragma once

// A scratch folder under the system's temporary folder, removed with everything in it (read-only
// entries included) when the test ends. Windows-only test helper.

#include <windows.h>

#include <string>
#include <string_view>

namespace kvn_test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The folder joined with a relative name (backslashes).
  std::string at(std::string_view name) const;

  void writeFile(std::string_view name, std::string_view content) const;
  std::string readFile(std::string_view name) const;
  void makeFolder(std::string_view name) const;
  void setReadOnly(std::string_view name, bool readOnly) const;
  bool isReadOnly(std::string_view name) const;
  // Names in the folder (not recursive), in the system's order.
  int countEntries(std::string_view name = {}) const;

 private:
  std::string path_;
};

// Whether this system can make symbolic links for this user.
bool symbolicLinksWork();

}  // namespace kvn_test
