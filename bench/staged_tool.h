// The tool staged beside a payload in a temporary folder, for the benchmarks that run the whole
// interface on a simulation screen. Removed at exit.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "install/deployment.tool/gui.h"
#include "install/deployment.tool/util_deployer.h"

namespace bench {

class StagedTool {
 public:
  explicit StagedTool(const std::string& prefix) {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "tool" / "files" / "x64" / "unicode");
    std::ofstream(root_ / "tool" / "files" / "x64" / "unicode" / "kvn_my.dll") << "sample driver\n";
    fs::create_directories(root_ / "target");
    kvn::setExecutablePath((root_ / "tool" / "kvn_my.deployment.x64").string());
  }
  ~StagedTool() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  StagedTool(const StagedTool&) = delete;
  StagedTool& operator=(const StagedTool&) = delete;

  // An empty folder beside the tool, a target for a complete record.
  std::string target() const { return (root_ / "target").string(); }

 private:
  std::filesystem::path root_;
};

// The interface over `screen`, with a clipboard that takes everything and holds nothing.
inline kvn::NewGUIResult newInterface(tui::Screen& screen) {
  kvn::GuiServices services;
  services.programArgument = "kvn_my.deployment.x64";
  services.writeClipboard = [](std::string_view) { return base::Error::success(); };
  services.readClipboard = [] { return std::string(); };
  return kvn::NewGUI(screen, std::move(services));
}

}  // namespace bench
