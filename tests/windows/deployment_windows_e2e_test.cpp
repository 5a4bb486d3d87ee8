// The .exe beside other programs, under Wine (and on Windows): a program that holds the driver open
// while the same version, then another, is deployed; two deployments into one drive-letter target,
// one held at a chosen step by a helper that runs the tool's own start-up; and a deployment killed
// half-way. The drive cases use the drive letter named by KVN_SCRATCH_DRIVE (tests/windows/run.sh maps
// one to a scratch folder); without it the target is an ordinary folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process_windows.h"
#include "platform/executable_path.h"
#include "file_number_windows.h"
#include "support/deployment_log.h"
#include "support/process_runner.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::ChildProcess;
using kvn_test::fileNumber;
using kvn_test::logEntries;
using kvn_test::readFile;
using kvn_test::writeFile;
using Picture = std::map<std::string, std::string>;  // relative path -> content ("/" for a folder)

const std::string logged = "NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: ";

std::string helper(const std::string& name) { return kvn_test::testProgramFolder() + "\\" + name; }

// The tool beside a small payload, and a target holding an older deployment and a file of its own.
class WindowsDeployment : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(toolFolder);
    fs::copy_file(fs::path(platform::executablePath()).parent_path() / KVN_STAGE_FROM_TEST / KVN_TOOL_NAME, tool);
    writeFile(payload / "kvn_my.dll", "driver 17.2");
    writeFile(payload / "kvn_my.ini", "settings 17.2");
    writeFile(payload / "docs/README.txt", "readme 17.2");
    const char* drive = std::getenv("KVN_SCRATCH_DRIVE");
    if (drive != nullptr && *drive != '\0') {
      app = fs::path(std::string(drive) + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name()) / "app";
      fs::remove_all(app.parent_path());
    }
    writeFile(app / "app.exe", "application");
    writeFile(app / "kvn_my.dll", "driver 17.1");
    writeFile(app / "docs/README.txt", "readme 17.1");
  }
  void TearDown() override {
    if (app.parent_path() != temp.path()) fs::remove_all(app.parent_path());
  }

  kvn_test::ProcessResult deploy() {
    kvn_test::ProcessOptions options;
    options.input = "";
    options.folder = temp.path().string();
    kvn_test::ProcessResult result = kvn_test::runProcess(tool.string(), {"-edition", "unicode", "-target", app.string()}, options);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  // Every entry of the target: folders, and files with their content.
  Picture picture() const {
    Picture seen;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
      seen[fs::relative(entry.path(), app).generic_string()] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return seen;
  }

  // What deploying the payload over `start` leaves.
  Picture withPayload(Picture start) const {
    for (const auto& entry : fs::recursive_directory_iterator(payload)) {
      start[fs::relative(entry.path(), payload).generic_string()] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return start;
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
      if (entry.path().filename().string().rfind(".kvn-", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
  }

  kvn_test::TempFolder temp;
  fs::path toolFolder = temp / "tool";
  fs::path tool = toolFolder / KVN_TOOL_NAME;
  fs::path payload = toolFolder / "files/x64/unicode";
  fs::path deploymentLog = toolFolder / "kvn_deployment.log";
  fs::path app = temp / "app";
};

// Fleet managers re-run a job until every host reports success, and the application keeps its driver
// loaded meanwhile (read sharing only). The same version again: done, logged, the driver untouched.
// Another version: refused all or nothing, saying the file is in use, nothing logged.
TEST_F(WindowsDeployment, AReRunWhileAProgramHoldsTheDriverSucceedsOnlyForTheSameVersion) {
  ASSERT_EQ(deploy().status, 0);
  const fs::path driver = app / "kvn_my.dll";
  const std::string number = fileNumber(driver.string());
  ChildProcess holder(helper("hold_file.exe"), {driver.string(), "read"});
  ASSERT_TRUE(holder.await("held ")) << holder.output;

  const kvn_test::ProcessResult again = deploy();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Deployment Ready\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(logEntries(deploymentLog), (std::vector<std::string>{logged + app.string(), logged + app.string()}));
  EXPECT_EQ(readFile(driver), "driver 17.2");
  EXPECT_EQ(fileNumber(driver.string()), number) << "the held driver was replaced";

  writeFile(payload / "kvn_my.dll", "driver 17.3");
  writeFile(payload / "kvn_my.ini", "settings 17.3");
  const Picture before = picture();
  const kvn_test::ProcessResult other = deploy();
  EXPECT_EQ(other.status, 3);
  const std::string said = "deployment failed: open " + driver.string() + ": the file is in use by another program";
  const std::string named = said + ": hold_file.exe (process " + std::to_string(holder.id()) + ")";
  const std::string asItWas = "; the target is as it was\n";
  EXPECT_TRUE(other.err == said + asItWas || other.err == named + asItWas) << other.err;
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(logEntries(deploymentLog).size(), 2u);

  holder.type("\n");
  EXPECT_EQ(holder.wait(), 0u) << holder.output;
  EXPECT_EQ(deploy().status, 0);
  EXPECT_EQ(picture(), withPayload(before));
}

// A second deployment into a target another one holds waits for it, says so, and then deploys: both
// end 0, each logged once and whole, the target as the second leaves it, nothing temporary left.
TEST_F(WindowsDeployment, ASecondDeploymentWaitsForTheFirstAtEveryStep) {
  struct Hold {
    const char* step;
    const char* nth;
    bool payloadReadByThen;  // the first has read every payload file: the second's may differ
    const char* when;
  };
  const Hold holds[] = {
      {"CreateFile", "2", false, "while the first stages its files"},
      {"ReplaceFile", "1", true, "while the first puts files in place"},
      {"Flush", "2", true, "when the first has put everything in place"},
  };
  const Picture start = picture();
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.when);
    fs::remove_all(app);
    for (const auto& [name, content] : start) {
      if (content == "/") fs::create_directories(app / name); else writeFile(app / name, content);
    }
    fs::remove(deploymentLog);
    writeFile(payload / "kvn_my.ini", "settings 17.2");

    ChildProcess first(helper("held_deployment.exe"), {hold.step, hold.nth, tool.string(), app.string()});
    ASSERT_TRUE(first.await("held\n")) << first.output;
    if (hold.payloadReadByThen) writeFile(payload / "kvn_my.ini", "settings of the second");
    ChildProcess second(tool.string(), {"-edition", "unicode", "-target", app.string()}, temp.path().string());
    ASSERT_TRUE(second.await("waiting for another deployment into " + app.string() + " to finish")) << second.output;
    first.type("\n");
    EXPECT_EQ(first.wait(), 0u) << first.output;
    EXPECT_EQ(second.wait(), 0u) << second.output;
    EXPECT_EQ(logEntries(deploymentLog), (std::vector<std::string>{logged + app.string(), logged + app.string()}));
    EXPECT_EQ(picture(), withPayload(start));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

// A deployment killed half-way (as taskkill /F ends it) leaves its temporaries and journal and no
// lock: the next one goes ahead at once, rolls the killed one back, says so in one line, and deploys.
TEST_F(WindowsDeployment, AKilledDeploymentIsCleanedUpByTheNext) {
  const Picture start = picture();
  ChildProcess first(helper("held_deployment.exe"), {"ReplaceFile", "1", tool.string(), app.string()});
  ASSERT_TRUE(first.await("held\n")) << first.output;
  ASSERT_FALSE(temporaries().empty()) << "the first had staged nothing yet";
  first.kill();
  const kvn_test::ProcessResult next = deploy();
  EXPECT_EQ(next.status, 0) << next.err;
  std::string said = next.err;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  EXPECT_EQ(said, "an interrupted deployment into " + app.string() + " was rolled back");
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);
  EXPECT_EQ(picture(), withPayload(start));
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

}  // namespace
