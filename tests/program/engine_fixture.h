#pragma once

// A fixture for the engine's tests: the executable "lives" in a temporary folder (EXPATH points
// there), time stamps come from a fixed clock, and log warnings are collected instead of printed.
// Everything is put back when the test ends, so no setting leaks into the next test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "install/deployment.tool/util_deployer.h"
#include "install/deployment.tool/util_logger.h"

namespace kvn_test {

// 5 March, 07:09:03: a day below 10 and an hour below 10.
inline platform::LocalTime fixedTime() { return platform::LocalTime{3, 5, 7, 9, 3}; }
inline constexpr const char* fixedStamp = "Mar  5 07:09:03";

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(toolFolder);
    kvn::setExecutablePath((toolFolder / "kvn_my.deployment.x64").string());
    kvn::setLogClock(fixedTime);
    kvn::setWarningSink([this](const std::string& line) { warnings.push_back(line); });
  }
  void TearDown() override {
    kvn::setExecutablePath(std::string());
    kvn::setLogClock(nullptr);
    kvn::setWarningSink(nullptr);
  }

  // The sample layout: the driver library, another file and a subfolder in the unicode edition.
  void writePayload() {
    writeFile(toolFolder / "files/x64/unicode/kvn_my.dll", "driver");
    writeFile(toolFolder / "files/x64/unicode/kvn_my.ini", "settings");
    writeFile(toolFolder / "files/x64/unicode/docs/README.txt", "readme");
  }

  // A record as start-up makes it: platform and version of this build.
  static kvn::Deployer buildRecord() {
    kvn::Deployer deployer = kvn::NewDeployer();
    deployer.setPlatform("x64");
    deployer.setVersion("17");
    return deployer;
  }

  TempFolder temp;
  fs::path toolFolder = temp / "tool";
  std::vector<std::string> warnings;
};

}  // namespace kvn_test
