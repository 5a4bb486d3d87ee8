// The Windows forms of a target path, run against the .exe: a bare drive, a drive-relative path, device
// and extended prefixes, trailing dots and blanks, reserved device names, and a payload named in
// other letter case. The drive cases need a drive letter mapped to a scratch folder, named by
// KVN_SCRATCH_DRIVE (tests/windows/run.sh maps one in its own Wine prefix; never a real root).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "support/process_runner.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string ready = "Deployment Ready\n";

class WindowsTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(toolFolder);
    fs::copy_file(fs::path(platform::executablePath()).parent_path() / KVN_STAGE_FROM_TEST / KVN_TOOL_NAME, tool);
    kvn_test::writeFile(toolFolder / "files/x64/unicode/kvn_my.dll", "driver");
    kvn_test::writeFile(toolFolder / "files/x64/unicode/docs/README.txt", "readme");
  }

  // A fresh folder on the scratch drive, or empty when no drive is mapped.
  std::string scratchFolder() {
    const char* drive = std::getenv("KVN_SCRATCH_DRIVE");
    if (drive == nullptr || *drive == '\0') return {};
    const std::string folder = std::string(drive) + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder + "\\cwd");
    return folder;
  }

  kvn_test::ProcessResult run(const std::string& folder, const std::vector<std::string>& arguments) {
    kvn_test::ProcessOptions options;
    options.folder = folder;
    options.input = "";
    kvn_test::ProcessResult result = kvn_test::runProcess(tool.string(), arguments, options);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  kvn_test::TempFolder temp;
  fs::path toolFolder = temp / "tool";
  fs::path tool = toolFolder / KVN_TOOL_NAME;
};

TEST_F(WindowsTarget, DriveFormsWriteIntoTheFolderTheChecksAccepted) {
  const std::string scratch = scratchFolder();
  if (scratch.empty()) GTEST_SKIP() << "no scratch drive mapped (KVN_SCRATCH_DRIVE)";
  const std::string drive = scratch.substr(0, 2);
  const std::string cwd = scratch + "\\cwd";
  struct Case {
    std::string target;
    std::string written;  // where the payload must land
  };
  const Case cases[] = {
      {drive, cwd},                                     // a bare drive: its current folder, not its root
      {drive + "sub", cwd + "\\sub"},                   // drive-relative
      {"\\\\.\\" + scratch + "\\device", scratch + "\\device"},
      {"\\\\?\\" + scratch + "\\extended", scratch + "\\extended"},
      {scratch + "\\dot.", scratch + "\\dot"},          // Windows drops trailing dots and blanks
      {scratch + "\\blank ", scratch + "\\blank"},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.written);
    const kvn_test::ProcessResult result = run(cwd, {"-edition", "unicode", "-target", c.target});
    EXPECT_EQ(result.status, 0) << c.target << "\n" << result.err;
    EXPECT_EQ(result.out, ready) << c.target;
    EXPECT_EQ(kvn_test::readFile(c.written + "\\kvn_my.dll"), "driver") << c.target;
  }
  EXPECT_FALSE(fs::exists(drive + "\\kvn_my.dll")) << "a deployment reached the drive's root";
  EXPECT_FALSE(fs::exists(scratch + "\\kvn_my.dll"));
}

TEST_F(WindowsTarget, DevicesAndThePayloadAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string target;
    int status;
    std::string err;
  };
  const std::string edition = (toolFolder / "files/x64/unicode").string();
  const std::string shouted = (toolFolder / "FILES/X64/Unicode/DOCS").string();
  const Case cases[] = {
      {"NUL", 3, "deployment failed: target path names a device; the target is as it was\n"},
      {toolFolder.string() + "\\con", 3, "deployment failed: target path names a device; the target is as it was\n"},
      {edition, 3, "deployment failed: target path lies inside the payload; the target is as it was\n"},
      {shouted, 3, "deployment failed: target path lies inside the payload; the target is as it was\n"},
  };
  for (const Case& c : cases) {
    const kvn_test::ProcessResult result = run(temp.path().string(), {"-edition", "unicode", "-target", c.target});
    EXPECT_EQ(result.status, c.status) << c.target;
    EXPECT_EQ(result.out, ready) << c.target;
    EXPECT_EQ(result.err, c.err) << c.target;
  }
  EXPECT_FALSE(fs::exists(edition + "\\docs\\kvn_my.dll"));
  EXPECT_FALSE(fs::exists(toolFolder / "kvn_deployment.log"));
}

TEST_F(WindowsTarget, ARawVolumeIsNoFolder) {
  const std::string scratch = scratchFolder();
  if (scratch.empty()) GTEST_SKIP() << "no scratch drive mapped (KVN_SCRATCH_DRIVE)";
  const kvn_test::ProcessResult result =
      run(scratch, {"-edition", "unicode", "-target", "\\\\.\\" + scratch.substr(0, 2)});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, ready);
  EXPECT_EQ(result.err, "deployment failed: target path is not a folder on a drive or share; the target is as it was\n");
  EXPECT_FALSE(fs::exists(scratch.substr(0, 2) + "\\kvn_my.dll"));
  EXPECT_FALSE(fs::exists(toolFolder / "kvn_deployment.log"));
}

}  // namespace
