#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "engine_fixture.h"
#include "install/deployment.tool/util_deployer.h"
#include "install/deployment.tool/util_logger.h"

namespace {

using kvn_test::EngineTest;
using kvn_test::fixedStamp;
using kvn_test::readFile;
using kvn_test::writeFile;
namespace fs = std::filesystem;

std::string entryFor(const std::string& storedTarget, const std::string& edition = "unicode") {
  return std::string(fixedStamp) + "\n NEW DEPLOY -- Version: 17 | Edition: " + edition +
         " | Platform: x64 | Target Path: " + storedTarget + "\n";
}

class DeploymentRun : public EngineTest {
 protected:
  // A ready record for `target` (which must exist when it is set).
  kvn::Deployer readyRecord(const std::string& target, const std::string& edition = "unicode") {
    kvn::Deployer deployer = buildRecord();
    EXPECT_TRUE(deployer.setEdition(edition).ok());
    EXPECT_TRUE(deployer.setTargetPath(target).ok());
    return deployer;
  }
  fs::path logFile() const { return toolFolder / "kvn_deployment.log"; }
};

TEST_F(DeploymentRun, CopiesTheEditionIntoTheTargetAndLogsOneEntry) {
  writePayload();
  writeFile(temp / "app/app.exe", "application");
  writeFile(temp / "app/kvn_my.dll", "stale driver");
  const std::string target = (temp / "app").string();

  ASSERT_TRUE(readyRecord(target).run().ok());

  EXPECT_EQ(readFile(temp / "app/kvn_my.dll"), "driver");
  EXPECT_EQ(readFile(temp / "app/docs/README.txt"), "readme");
  EXPECT_EQ(readFile(temp / "app/app.exe"), "application");
  EXPECT_EQ(kvn::deploymentLogPath(), logFile().string());
  EXPECT_EQ(readFile(logFile()), entryFor(target));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DeploymentRun, ATrailingSeparatorCopiesIntoTheSameFolderAndIsLoggedAsGiven) {
  writePayload();
  fs::create_directories(temp / "app");
  const std::string given = (temp / "app").string() + "//";
  ASSERT_TRUE(readyRecord(given).run().ok());
  EXPECT_EQ(readFile(temp / "app/kvn_my.dll"), "driver");
  EXPECT_EQ(readFile(logFile()), entryFor(given));
}

TEST_F(DeploymentRun, ATargetRemovedAfterTheReadinessTestIsCreatedAgain) {
  writePayload();
  fs::create_directories(temp / "parent/app");
  const kvn::Deployer deployer = readyRecord((temp / "parent/app").string());
  fs::remove_all(temp / "parent");
  ASSERT_TRUE(deployer.run().ok());
  EXPECT_EQ(readFile(temp / "parent/app/kvn_my.dll"), "driver");
}

TEST_F(DeploymentRun, AFailedCopyIsReturnedUnchangedAndNotLogged) {
  writePayload();
  fs::create_directories(temp / "app/kvn_my.ini");  // a folder where a payload file goes
  const base::Error error = readyRecord((temp / "app").string()).run();
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find((temp / "app" / "kvn_my.ini").string()), std::string::npos) << error.message();
  EXPECT_FALSE(fs::exists(temp / "app/kvn_my.dll"));  // all or nothing: sorted before, still not copied
  EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(DeploymentRun, ATargetThatIsAFileFailsInTheRun) {
  writePayload();
  writeFile(temp / "app", "a file");
  const kvn::Deployer deployer = readyRecord((temp / "app").string());
  ASSERT_TRUE(deployer.isReady().ready);
  EXPECT_TRUE(deployer.run().failed());
  EXPECT_EQ(readFile(temp / "app"), "a file");
  EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(DeploymentRun, AMissingEditionFolderFailsBeforeAnythingIsWritten) {
  writePayload();
  fs::create_directories(temp / "app");
  kvn::Deployer deployer = readyRecord((temp / "app").string());
  deployer.setPlatform("x86");
  ASSERT_TRUE(deployer.setEdition("classic").ok());
  const base::Error error = deployer.run();
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("classic"), std::string::npos) << error.message();
  EXPECT_TRUE(fs::is_empty(temp / "app"));
  EXPECT_FALSE(fs::exists(logFile()));
}

// Every path under `folder`, with each regular file's content: a tree to compare before and after.
std::string treeOf(const fs::path& folder) {
  std::string tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    tree += fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file()) tree += " = " + readFile(entry.path());
    tree += "\n";
  }
  return tree;
}

TEST_F(DeploymentRun, ATargetInsideThePayloadIsRefusedBeforeAnythingIsWritten) {
  // A target inside the edition folder once copied the folder into itself until the names grew too long.
  writePayload();
  const fs::path edition = toolFolder / "files/x64/unicode";
  std::vector<std::string> targets = {
      edition.string(),
      (edition / "docs").string(),
      (edition / "docs/").string(),
      (edition / "docs/../docs").string(),
      (toolFolder / "files").string(),
      (toolFolder / "files/x64").string(),
  };
  // Links into the payload, where this system lets the test make them (the cross build's library
  // cannot): a link to the edition's subfolder, and a link to the payload with a folder after it.
  fs::create_directories(temp / "links");
  std::error_code noLinks;
  fs::create_directory_symlink(edition / "docs", temp / "links/docs", noLinks);
  if (!noLinks) fs::create_directory_symlink(toolFolder / "files", temp / "links/files", noLinks);
  if (!noLinks) {
    targets.push_back((temp / "links/docs").string());
    targets.push_back((temp / "links/files/x64").string());
  }
  const std::string before = treeOf(toolFolder);
  for (const std::string& target : targets) {
    const base::Error error = readyRecord(target).run();
    EXPECT_EQ(error, base::Error::failure("target path lies inside the payload")) << target;
  }
  EXPECT_EQ(treeOf(toolFolder), before);
  EXPECT_FALSE(fs::exists(logFile()));

  // The tool's own folder holds the payload but is not inside it: a deployment there is allowed.
  ASSERT_TRUE(readyRecord(toolFolder.string()).run().ok());
  EXPECT_EQ(readFile(toolFolder / "kvn_my.dll"), "driver");
}

TEST_F(DeploymentRun, ReadLogReturnsEveryEntryInOrder) {
  const kvn::LogText before = kvn::readLog();
  EXPECT_TRUE(before.error.failed());
  EXPECT_EQ(before.text, "");

  writePayload();
  fs::create_directories(temp / "one");
  fs::create_directories(temp / "two");
  ASSERT_TRUE(readyRecord((temp / "one").string()).run().ok());
  ASSERT_TRUE(readyRecord((temp / "two").string()).run().ok());

  const kvn::LogText after = kvn::readLog();
  ASSERT_TRUE(after.error.ok()) << after.error.message();
  EXPECT_EQ(after.text, entryFor((temp / "one").string()) + entryFor((temp / "two").string()));
}

TEST_F(DeploymentRun, ALogThatCannotBeWrittenLeavesTheDeploymentDoneWithOneWarning) {
  writePayload();
  fs::create_directories(logFile());  // a folder where the log file goes: stops root too
  fs::create_directories(temp / "app");
  ASSERT_TRUE(readyRecord((temp / "app").string()).run().ok());
  EXPECT_EQ(readFile(temp / "app/kvn_my.dll"), "driver");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(logFile().string()), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find('\n'), std::string::npos);
}

TEST(LogEntry, IsAStampLineThenABlankAndTheMessage) {
  EXPECT_EQ(kvn::formatLogEntry("Mar  5 07:09:03", "NEW DEPLOY -- x"), "Mar  5 07:09:03\n NEW DEPLOY -- x\n");
}

// A target path is the user's text: a line break in it must not end the entry early and forge
// another; control characters show as "?", everything else (UTF-8, backslashes) stays.
TEST(LogEntry, TheMessageStaysOneLine) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Target Path: /srv/x\nDec 17 00:00:00\n NEW DEPLOY -- fake",
       "Target Path: /srv/x?Dec 17 00:00:00? NEW DEPLOY -- fake"},
      {"Target Path: /srv/a\rb\tc\x1b[31md\x7f", "Target Path: /srv/a?b?c?[31md?"},
      {std::string("Target Path: /srv/\0x", 20), "Target Path: /srv/?x"},
      {"Target Path: C:\\a\xC2\x85" "b", "Target Path: C:\\a\xC2\x85" "b"},  // a character Windows names may hold
      {"Target Path: C:\\Apps\\caf\xC3\xA9 \xE2\x9C\x93", "Target Path: C:\\Apps\\caf\xC3\xA9 \xE2\x9C\x93"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvn::formatLogEntry("Mar  5 07:09:03", c.message), "Mar  5 07:09:03\n " + c.shown + "\n") << c.message;
  }
}

TEST_F(EngineTest, PayloadCheckFindsTheDriverLibrary) {
  writePayload();
  EXPECT_EQ(kvn::driverLibraryPath(), (toolFolder / "files" / "x64" / "unicode" / "kvn_my.dll").string());
  EXPECT_TRUE(kvn::checkPayload().ok());
}

TEST_F(EngineTest, PayloadCheckFailsWithoutTheDriverLibrary) {
  writeFile(toolFolder / "files/x64/unicode/kvn_my.ini", "settings");
  writeFile(toolFolder / "files/x64/classic/kvn_my.dll", "classic driver");
  EXPECT_EQ(kvn::checkPayload().message(), "driver path does not exist");
}

// Downloaded copies land in folders such as "deploy[1]": the tool's own folder is matched as it is
// written, never as a pattern (only the payload's file name is one).
TEST_F(EngineTest, PayloadCheckMatchesTheExecutableFolderLiterally) {
  const std::vector<std::string> folders = {"tool[1]", "tool[1", "tool]", "[!a-z]",
#ifndef _WIN32
                                            // Names Windows does not allow.
                                            "to*ol", "to?l", "back\\slash",
#endif
  };
  for (const std::string& name : folders) {
    const fs::path folder = temp / name;
    writeFile(folder / "files/x64/unicode/kvn_my.dll", "driver");
    kvn::setExecutablePath((folder / "kvn_my.deployment.x64").string());
    EXPECT_EQ(kvn::checkPayload().message(), "") << name;
  }
  // A folder that the name would match as a pattern does not stand in for it.
  writeFile(temp / "copy1/files/x64/unicode/kvn_my.dll", "driver");
  fs::create_directories(temp / "copy[1]");
  kvn::setExecutablePath((temp / "copy[1]/kvn_my.deployment.x64").string());
  EXPECT_EQ(kvn::checkPayload().message(), "driver path does not exist");
}

TEST_F(EngineTest, PayloadCheckMatchesWildcardsInTheGivenPath) {
  writePayload();
  EXPECT_TRUE(kvn::setDriverPath((toolFolder / "files/x64/*/kvn_*.dll").string()).ok());
  EXPECT_EQ(kvn::setDriverPath((toolFolder / "files/x64/*/none_*.dll").string()).message(),
            "driver path does not exist");
}

// Only the copy's own "gave up waiting" ends with the status to retry on (5): a failure that merely
// names such a path, or says something else about another deployment, stays a failure (3).
TEST(GaveUpWaiting, IsToldApartByTheCopysOwnText) {
  struct Case {
    base::Error failure;
    bool gaveUp;
  };
  const std::vector<Case> cases = {
      {base::Error::failure("another deployment into /srv/app is still running; gave up waiting after 120 s"), true},
      {base::Error::failure("another deployment into /srv/a; b is still running; gave up waiting after 0 s"), true},
      {base::Error::failure("open /srv/another deployment into x is still running; gave up waiting after 1 s: "
                            "Permission denied"),
       false},
      {base::Error::failure("another deployment into /srv/app is still running"), false},
      {base::Error::failure(transaction::interruptedText), false},
      {base::Error::success(), false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(transaction::gaveUpWaiting(each.failure), each.gaveUp) << each.failure.message();
  }
}

}  // namespace
