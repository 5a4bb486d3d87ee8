// End-to-end runs of the built tool from the command line. Each test stages the executable beside a
// payload of its own in a temporary folder and runs it with no terminal, as in CI.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::ProcessOptions;
using kvn_test::ProcessResult;
using kvn_test::readFile;
using kvn_test::writeFile;

const std::string corrupted = "DEPLOYMENT TOOL HAS BEEN CORRUPTED. PLEASE RUN INSTALLER AGAIN!\n";

std::string usageFor(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -D\tuse for debugging\n"
         "  -edition value\n"
         "    \tclassic or unicode\n"
         "  -target value\n"
         "    \tvalid target path\n";
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(toolFolder);
    fs::copy_file(KVN_TOOL_PATH, tool);
    writeFile(toolFolder / "files/x64/unicode/kvn_my.dll", "driver");
    writeFile(toolFolder / "files/x64/unicode/kvn_my.ini", "settings");
    writeFile(toolFolder / "files/x64/unicode/docs/README.txt", "readme");
    fs::create_directories(elsewhere);
    fs::create_directories(app);
  }

  // Runs the staged tool from `elsewhere`, another folder than its own, with standard input at its end.
  ProcessResult run(const std::vector<std::string>& arguments, ProcessOptions options = {}) {
    if (options.folder == ".") options.folder = elsewhere.string();
    if (!options.input) options.input = "";
    ProcessResult result = kvn_test::runProcess(tool.string(), arguments, options);
    EXPECT_FALSE(result.timedOut) << "the tool did not end";
    return result;
  }

  kvn_test::TempFolder temp;
  fs::path toolFolder = temp / "tool";
  fs::path tool = toolFolder / "kvn_my.deployment.x64";
  fs::path elsewhere = temp / "elsewhere";
  fs::path app = temp / "app";
  fs::path deploymentLog = toolFolder / "kvn_deployment.log";
};

TEST_F(CommandLine, RefusedOptionsShowTheMessageAndTheUsageText) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string missing = (temp / "missing").string();
  const std::vector<Case> cases = {
      {{"-edition", "classic"},
       "invalid value \"classic\" for flag -edition: classic edition only available from x86 deployment tool"},
      {{"-edition", "Unicode"}, "invalid value \"Unicode\" for flag -edition: edition must be classic or unicode"},
      {{"-edition=UNICODE"}, "invalid value \"UNICODE\" for flag -edition: edition must be classic or unicode"},
      {{"-target", missing}, "invalid value \"" + missing + "\" for flag -target: target path does not exist"},
      {{"-edition"}, "flag needs an argument: -edition"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-d"}, "flag provided but not defined: -d"},
      {{"-D=maybe"}, "invalid boolean value \"maybe\" for -D: parse error"},
      {{"---edition", "unicode"}, "bad flag syntax: ---edition"},
      {{"-edition", "unicode", "-edition", "classic", "-target", app.string()},
       "invalid value \"classic\" for flag -edition: classic edition only available from x86 deployment tool"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments);
    const std::string row = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.status, 2) << row;
    EXPECT_EQ(result.out, "") << row;
    EXPECT_EQ(result.err, c.message + "\n" + usageFor(tool.string())) << row;
  }
  EXPECT_TRUE(fs::is_empty(app));
  EXPECT_FALSE(fs::exists(deploymentLog));
}

TEST_F(CommandLine, HelpPrintsTheUsageTextWithTheProgramPathAsInvoked) {
  ProcessOptions options;
  options.folder = toolFolder.string();
  options.programName = "./kvn_my.deployment.x64";
  const ProcessResult result = run({"-h"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usageFor("./kvn_my.deployment.x64"));
}

TEST_F(CommandLine, ACorruptedPayloadStopsWithStatusOneButHelpStillWins) {
  fs::remove(toolFolder / "files/x64/unicode/kvn_my.dll");
  const ProcessResult corrupt = run({"-edition", "unicode", "-target", app.string()});
  EXPECT_EQ(corrupt.status, 1);
  EXPECT_EQ(corrupt.out, corrupted);
  EXPECT_EQ(corrupt.err, "");
  EXPECT_TRUE(fs::is_empty(app));

  const ProcessResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "");
}

TEST_F(CommandLine, AnUnattendedDeploymentCopiesAndLogsBesideTheExecutable) {
  writeFile(app / "app.exe", "application");
  const ProcessResult result = run({"-edition", "unicode", "-target", app.string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Deployment Ready\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "driver");
  EXPECT_EQ(readFile(app / "docs/README.txt"), "readme");
  EXPECT_EQ(readFile(app / "app.exe"), "application");

  const std::regex entry(
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n"
      " NEW DEPLOY -- Version: 17 \\| Edition: unicode \\| Platform: x64 \\| Target Path: " +
      std::regex_replace(app.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n");
  const std::string log = readFile(deploymentLog);
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
  EXPECT_TRUE(fs::is_empty(elsewhere));  // no log and no trace in the current folder
}

TEST_F(CommandLine, AFailedDeploymentIsReportedWithStatusThreeAndNotLogged) {
  fs::create_directories(app / "kvn_my.ini");  // a folder where a payload file goes
  const ProcessResult result = run({"--edition=unicode", "--target=" + app.string()});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "Deployment Ready\n");
  ASSERT_EQ(result.err.rfind("deployment failed: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find((app / "kvn_my.ini").string()), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(fs::exists(deploymentLog));
}

TEST_F(CommandLine, ALogThatCannotBeWrittenWarnsButTheDeploymentStands) {
  fs::create_directories(deploymentLog);  // a folder where the log file goes
  const ProcessResult result = run({"-edition", "unicode", "-target", app.string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Deployment Ready\n");
  EXPECT_NE(result.err.find(deploymentLog.string()), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "driver");
}

TEST_F(CommandLine, TheDebugTraceGoesToTheCurrentFolder) {
  writeFile(elsewhere / "kvn_debug.log", "earlier\n");
  const ProcessResult result = run({"-D", "-edition", "unicode", "-target", app.string()});
  EXPECT_EQ(result.status, 0);
  const std::regex trace(
      "earlier\n"
      "[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8}\\| Driver: my\n"
      "[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8}\\| Platform: x64\n");
  const std::string text = readFile(elsewhere / "kvn_debug.log");
  EXPECT_TRUE(std::regex_match(text, trace)) << text;
  EXPECT_TRUE(fs::exists(deploymentLog));
  EXPECT_FALSE(fs::exists(toolFolder / "kvn_debug.log"));
}

TEST_F(CommandLine, AnIncompleteCommandLinePromptsAndEndsWithoutATerminal) {
  struct Case {
    std::vector<std::string> arguments;
    std::string readiness;
    bool trace;
  };
  const std::vector<Case> cases = {
      {{}, "Edition was not set", false},
      {{"-target", app.string()}, "Edition was not set", false},
      // "false" is not the switch's value: it ends the options, and the rest is ignored.
      {{"-D", "false", "-edition", "unicode", "-target", app.string()}, "Edition was not set", true},
      {{"-edition", "unicode", "--", "-target", app.string()}, "Target path was not set", false},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments);
    const std::string row = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.status, 4) << row;
    // Nobody's Enter ended the prompt's line on a terminal: the tool ends it, so the message on
    // standard error does not stick to it.
    EXPECT_EQ(result.out, c.readiness + "\nPRESS ENTER TO CONTINUE\n") << row;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << row << result.err;
    EXPECT_EQ(fs::exists(elsewhere / "kvn_debug.log"), c.trace) << row;
    fs::remove(elsewhere / "kvn_debug.log");
  }
  EXPECT_TRUE(fs::is_empty(app));
}

TEST_F(CommandLine, ThePromptReadsOneLineOnly) {
  ProcessOptions options;
  options.input = "\nleft for later\n";
  const ProcessResult result = run({}, options);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, "Edition was not set\nPRESS ENTER TO CONTINUE\n");
}

TEST(StagedTool, DeploysTheSamplePayload) {
  // A copy of the build's stage folder, so its own folder gets no log.
  kvn_test::TempFolder temp;
  fs::copy(KVN_STAGE_DIR, temp / "stage", fs::copy_options::recursive);
  fs::create_directories(temp / "app");
  ProcessOptions options;
  options.input = "";
  const ProcessResult result = kvn_test::runProcess((temp / "stage/kvn_my.deployment.x64").string(),
                                                    {"-edition", "unicode", "-target", (temp / "app").string()}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Deployment Ready\n");
  EXPECT_NE(readFile(temp / "app/kvn_my.dll").find("Sample data"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(temp / "app/docs"));
  EXPECT_TRUE(fs::exists(temp / "stage/kvn_deployment.log"));
}

}  // namespace
