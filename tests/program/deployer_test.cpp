/*
 * Tests for kvn::Deployer, a record of version, edition, platform and target path. The setters
 * return a base::Error. The edition is checked against the platform, the target must exist, and
 * version and platform are stored unchecked. isReady checks version, edition, platform and target
 * in that order and reports the first failing step. It asks the file system again on each call,
 * while String prints the stored fields unchanged.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "install/deployment.tool/util_deployer.h"

namespace {

using kvn_test::EngineTest;
namespace fs = std::filesystem;

TEST(Deployer, AFreshRecordRendersEmptyLabelsAndLacksTheVersion) {
  const kvn::Deployer deployer = kvn::NewDeployer();
  // Empty fields still print their labels, and readiness fails first at the version check.
  EXPECT_EQ(deployer.String(), "\nPlatform: \nVersion: \nEdition: \nTarget Path: \n");
  const kvn::Readiness readiness = deployer.isReady();
  EXPECT_FALSE(readiness.ready);
  EXPECT_EQ(readiness.message, "Version was not set");
}

TEST(Deployer, StringListsPlatformVersionEditionTargetAsStored) {
  kvn::Deployer deployer;
  deployer.version = "17";
  deployer.edition = "unicode";
  deployer.platform = "x64";
  // "%s" and the quotes appear literally in the output, so the target text is never treated as a
  // format string.
  deployer.targetPath = "C:/App/%s \"quoted\"/";
  EXPECT_EQ(deployer.String(),
            "\nPlatform: x64\nVersion: 17\nEdition: unicode\nTarget Path: C:/App/%s \"quoted\"/\n");
}

TEST(Deployer, VersionAndPlatformAreStoredUnchecked) {
  kvn::Deployer deployer;
  // An empty version is accepted here; only isReady objects to it later.
  EXPECT_TRUE(deployer.setVersion("").ok());
  EXPECT_TRUE(deployer.setPlatform("anything").ok());
  EXPECT_EQ(deployer.platform, "anything");
}

TEST(Deployer, EditionRule) {
  struct Case {
    const char* platform;
    const char* before;
    const char* argument;
    const char* error;  // "" for success
    const char* after;
  };
  // Columns: platform, edition before, argument, expected message ("" for success) and edition
  // after. Classic refused on x64 clears the edition, while an unknown spelling keeps the previous
  // one. Matching is exact and case-sensitive, and even a trailing space fails.
  const Case cases[] = {
      {"x64", "", "unicode", "", "unicode"},
      {"x64", "unicode", "classic", "classic edition only available from x86 deployment tool", ""},
      {"x64", "", "classic", "classic edition only available from x86 deployment tool", ""},
      {"x86", "", "classic", "", "classic"},
      {"", "", "classic", "", "classic"},
      {"X64", "", "classic", "", "classic"},  // only exactly "x64" refuses it
      {"x64", "unicode", "Classic", "edition must be classic or unicode", "unicode"},
      {"x64", "unicode", "Unicode", "edition must be classic or unicode", "unicode"},
      {"x64", "unicode", "UNICODE", "edition must be classic or unicode", "unicode"},
      {"x64", "unicode", "unicode ", "edition must be classic or unicode", "unicode"},
      {"x64", "unicode", "", "edition must be classic or unicode", "unicode"},
      {"x86", "classic", "other", "edition must be classic or unicode", "classic"},
  };
  for (const Case& c : cases) {
    kvn::Deployer deployer;
    deployer.platform = c.platform;
    deployer.edition = c.before;
    const base::Error error = deployer.setEdition(c.argument);
    const std::string row = std::string("platform ") + c.platform + ", argument \"" + c.argument + "\"";
    EXPECT_EQ(error.message(), c.error) << row;
    // failed() must agree with the message: an error is reported exactly when the expected message
    // is non-empty.
    EXPECT_EQ(error.failed(), std::string(c.error) != "") << row;
    EXPECT_EQ(deployer.edition, c.after) << row;
  }
}

TEST_F(EngineTest, TargetRuleStoresAnyExistingPathUnchanged) {
  kvn_test::writeFile(temp / "app/file.txt", "x");
  kvn::Deployer deployer = buildRecord();

  // Trailing slashes are kept exactly as given, showing the target is stored without normalising.
  const std::string withSlash = (temp / "app").string() + "//";
  ASSERT_TRUE(deployer.setTargetPath(withSlash).ok());
  EXPECT_EQ(deployer.targetPath, withSlash);  // not cleaned

  ASSERT_TRUE(deployer.setTargetPath((temp / "app/file.txt").string()).ok());  // need not be a folder
  EXPECT_EQ(deployer.targetPath, (temp / "app/file.txt").string());
}

TEST_F(EngineTest, TargetRuleRefusesMissingPathsAndKeepsThePrevious) {
  kvn::Deployer deployer = buildRecord();
  ASSERT_TRUE(deployer.setTargetPath(temp.path().string()).ok());
  // An empty path, a missing path and a path under a missing folder are all refused, and the
  // previously stored target remains.
  for (const std::string& missing : {std::string(), (temp / "missing").string(), (temp / "missing/deeper").string()}) {
    const base::Error error = deployer.setTargetPath(missing);
    EXPECT_EQ(error.message(), "target path does not exist") << missing;
    EXPECT_EQ(deployer.targetPath, temp.path().string()) << missing;
  }
}

TEST_F(EngineTest, ReadinessTakesTheFirstFailingStep) {
  kvn_test::writeFile(temp / "a-file", "x");
  const std::string folder = temp.path().string();
  const std::string missing = (temp / "missing").string();
  struct Case {
    std::string version, edition, platform, target;
    bool ready;
    const char* message;
  };
  // The first failing step wins, in the order version, edition, platform, target. Edition must be
  // exactly "unicode" or "classic", and platform exactly "x64" or "x86". A missing target is
  // reported as not set, while an existing file passes.
  const Case cases[] = {
      {"", "", "", "", false, "Version was not set"},
      {"", "unicode", "x64", folder, false, "Version was not set"},
      {"17", "", "x64", folder, false, "Edition was not set"},
      {"17", "Unicode", "x64", folder, false, "Edition was not set"},
      {"17", "unicode", "", folder, false, "Platform was not set"},
      {"17", "unicode", "X64", folder, false, "Platform was not set"},
      {"17", "unicode", "x64", "", false, "Target path was not set"},
      {"17", "unicode", "x64", missing, false, "Target path was not set"},
      {"17", "unicode", "x64", folder, true, "Deployment Ready"},
      {"17", "unicode", "x86", folder, true, "Deployment Ready"},
      {"17", "classic", "x64", folder, true, "Deployment Ready"},  // the pairing is the edition rule's job
      {"17", "unicode", "x64", (temp / "a-file").string(), true, "Deployment Ready"},
  };
  for (const Case& c : cases) {
    kvn::Deployer deployer;
    deployer.version = c.version;
    deployer.edition = c.edition;
    deployer.platform = c.platform;
    deployer.targetPath = c.target;
    const kvn::Readiness readiness = deployer.isReady();
    EXPECT_EQ(readiness.ready, c.ready) << deployer.String();
    EXPECT_EQ(readiness.message, c.message) << deployer.String();
  }
}

// The target is removed after it was accepted, so readiness now fails at the target step. String
// still shows the stored path, which was never cleared.
TEST_F(EngineTest, ReadinessAsksTheFileSystemAgainAtEveryCall) {
  fs::create_directories(temp / "app");
  kvn::Deployer deployer = buildRecord();
  ASSERT_TRUE(deployer.setEdition("unicode").ok());
  ASSERT_TRUE(deployer.setTargetPath((temp / "app").string()).ok());
  EXPECT_TRUE(deployer.isReady().ready);

  fs::remove(temp / "app");
  EXPECT_EQ(deployer.isReady().message, "Target path was not set");
  EXPECT_NE(deployer.String().find("Target Path: " + (temp / "app").string() + "\n"), std::string::npos);
}

// The refused classic clears the unicode edition set just before, so readiness stops at the
// edition step even though a target is set.
TEST_F(EngineTest, ARefusedClassicMakesTheRecordLackAnEdition) {
  fs::create_directories(temp / "app");
  kvn::Deployer deployer = buildRecord();
  ASSERT_TRUE(deployer.setTargetPath((temp / "app").string()).ok());
  ASSERT_TRUE(deployer.setEdition("unicode").ok());
  EXPECT_TRUE(deployer.setEdition("classic").failed());
  EXPECT_EQ(deployer.isReady().message, "Edition was not set");
}

}  // namespace
