// End-to-end runs of the built tool from the command line, as one table of cases. The same table runs
// against the POSIX executable and, in the cross build, against the .exe under Wine. Each case stages
// the executable beside a payload of its own in a temporary folder and runs it with no terminal, as
// in CI, from another current folder than its own.
//
// Expected texts are exact, with these substitutions: {program} the program path as invoked,
// {usage} the usage text for it, {app} the target folder, {app/} the target folder written with
// forward slashes and a trailing one, {app-quoted} and {missing-quoted} those paths quoted as the
// option parser quotes values, {unicode-app} a target whose name is not ASCII, {log} the deployment
// log's path, {sep} the system's path separator, and {*} any text on one line (where the system's own
// error text goes).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "support/process_runner.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::ProcessOptions;
using kvn_test::ProcessResult;

// Paths and texts are UTF-8 here on both systems.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string textOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A value as the option parser quotes it in a refusal: in double quotes, quotes and backslashes escaped.
std::string quotedValue(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string usageFor(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -D\tuse for debugging\n"
         "  -edition value\n"
         "    \tclassic or unicode\n"
         "  -target value\n"
         "    \tvalid target path\n";
}

const std::regex stampLine("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");

// What the fixture does before the run.
enum class Fixture {
  Payload,               // the tool beside its payload, an empty target folder
  NoDriverLibrary,       // the driver library missing from the payload
  FolderForPayloadFile,  // a folder in the target where a payload file goes
  FolderForLog,          // a folder where the deployment log goes
  EarlierTrace,          // a debug trace from an earlier run in the current folder
};

// What the run leaves in the target folder and the deployment log.
enum class Effect {
  Nothing,        // the target as the fixture made it, no log
  Deployed,       // the payload copied into the target, one log entry naming the target as given
  DeployedNoLog,  // the payload copied, the log could not be written
  FailedNoLog,    // the copy failed, no log
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  Fixture fixture;
  int status;
  std::string out;
  std::string err;
  Effect effect;
  bool trace = false;          // a debug trace written to the current folder
  const char* invokedAs = "";  // argv[0] when not the tool's path; run from the tool's folder then
  const char* input = "";      // standard input, then its end
};

const std::string refusedWithUsage = "\n{usage}";
// Nobody's Enter ended the prompt's line on a terminal: the tool ends it, so what follows starts on a line
// of its own.
const std::string prompt = "PRESS ENTER TO CONTINUE\n";
const std::string noTerminal = "the interface cannot run: there is no terminal to show it on\n";
const std::string classicRefused =
    "invalid value \"classic\" for flag -edition: classic edition only available from x86 deployment tool";

const Case cases[] = {
    // Unattended deployments.
    {"unattended", {"-edition", "unicode", "-target", "{app}"}, Fixture::Payload, 0, "Deployment Ready\n", "",
     Effect::Deployed},
    {"unattended, target with forward slashes and a trailing one",
     {"-edition", "unicode", "-target", "{app/}"}, Fixture::Payload, 0, "Deployment Ready\n", "", Effect::Deployed},
    {"unattended, target not ASCII", {"--edition=unicode", "--target={unicode-app}"}, Fixture::Payload, 0,
     "Deployment Ready\n", "", Effect::Deployed},
    {"a failed copy is reported", {"-edition", "unicode", "-target", "{app}"}, Fixture::FolderForPayloadFile, 3,
     "Deployment Ready\n", "deployment failed: {*}{app}{sep}kvn_my.ini{*}\n", Effect::FailedNoLog},
    {"a log that cannot be written", {"-edition", "unicode", "-target", "{app}"}, Fixture::FolderForLog, 0,
     "Deployment Ready\n", "warning: the deployment log {log} was not written: {*}\n", Effect::DeployedNoLog},
    {"the debug trace in the current folder", {"-D", "-edition", "unicode", "-target", "{app}"},
     Fixture::EarlierTrace, 0, "Deployment Ready\n", "", Effect::Deployed, true},
    // A corrupted payload; the usage text still wins, since the options are read first.
    {"corrupted payload", {"-edition", "unicode", "-target", "{app}"}, Fixture::NoDriverLibrary, 1,
     "DEPLOYMENT TOOL HAS BEEN CORRUPTED. PLEASE RUN INSTALLER AGAIN!\n", "", Effect::Nothing},
    {"corrupted payload, help", {"--help"}, Fixture::NoDriverLibrary, 0, "", "{usage}", Effect::Nothing},
    // Usage and refusals.
    {"help names the program as invoked", {"-h"}, Fixture::Payload, 0, "", "{usage}", Effect::Nothing, false,
     "kvn_my.deployment.x64"},
    {"classic", {"-edition", "classic", "-target", "{app}"}, Fixture::Payload, 2, "", classicRefused + refusedWithUsage,
     Effect::Nothing},
    {"Unicode capitalised", {"-edition", "Unicode"}, Fixture::Payload, 2, "",
     "invalid value \"Unicode\" for flag -edition: edition must be classic or unicode" + refusedWithUsage,
     Effect::Nothing},
    {"UNICODE after an equals sign", {"-edition=UNICODE"}, Fixture::Payload, 2, "",
     "invalid value \"UNICODE\" for flag -edition: edition must be classic or unicode" + refusedWithUsage,
     Effect::Nothing},
    {"missing target", {"-target", "{missing}"}, Fixture::Payload, 2, "",
     "invalid value {missing-quoted} for flag -target: target path does not exist" + refusedWithUsage,
     Effect::Nothing},
    {"edition without a value", {"-edition"}, Fixture::Payload, 2, "",
     "flag needs an argument: -edition" + refusedWithUsage, Effect::Nothing},
    {"unknown option", {"-x"}, Fixture::Payload, 2, "", "flag provided but not defined: -x" + refusedWithUsage,
     Effect::Nothing},
    {"lower-case d", {"-d"}, Fixture::Payload, 2, "", "flag provided but not defined: -d" + refusedWithUsage,
     Effect::Nothing},
    {"D with a bad value", {"-D=maybe"}, Fixture::Payload, 2, "",
     "invalid boolean value \"maybe\" for -D: parse error" + refusedWithUsage, Effect::Nothing},
    {"three dashes", {"---edition", "unicode"}, Fixture::Payload, 2, "", "bad flag syntax: ---edition" + refusedWithUsage,
     Effect::Nothing},
    {"a later refused value ends it", {"-edition", "unicode", "-edition", "classic", "-target", "{app}"},
     Fixture::Payload, 2, "", classicRefused + refusedWithUsage, Effect::Nothing},
    // Incomplete command lines: the prompt, then no interface without a console.
    {"no arguments", {}, Fixture::Payload, 4, "Edition was not set\n" + prompt, noTerminal, Effect::Nothing},
    {"only a target", {"-target", "{app}"}, Fixture::Payload, 4, "Edition was not set\n" + prompt, noTerminal,
     Effect::Nothing},
    // "false" is not the switch's value: it ends the options, and the rest is ignored.
    {"D then false", {"-D", "false", "-edition", "unicode", "-target", "{app}"}, Fixture::Payload, 4,
     "Edition was not set\n" + prompt, noTerminal, Effect::Nothing, true},
    {"options end at a double dash", {"-edition", "unicode", "--", "-target", "{app}"}, Fixture::Payload, 4,
     "Target path was not set\n" + prompt, noTerminal, Effect::Nothing},
    {"the prompt reads one line only", {}, Fixture::Payload, 4, "Edition was not set\n" + prompt, noTerminal,
     Effect::Nothing, false, "", "\nleft for later\n"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Turns an expected text into a pattern: the substitutions made, {*} any text on one line.
std::regex patternOf(const std::string& expected) {
  std::string pattern;
  const std::string wildcard = "{*}";
  std::size_t at = 0;
  for (std::size_t next = expected.find(wildcard); ; next = expected.find(wildcard, at)) {
    const std::string literal = expected.substr(at, next == std::string::npos ? std::string::npos : next - at);
    pattern += std::regex_replace(literal, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    if (next == std::string::npos) break;
    pattern += "[^\n]*";
    at = next + wildcard.size();
  }
  return std::regex(pattern);
}

class CommandLine : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fs::create_directories(toolFolder);
    fs::copy_file(stagedTool(), tool);
    kvn_test::writeFile(toolFolder / "files/x64/unicode/kvn_my.dll", "driver");
    kvn_test::writeFile(toolFolder / "files/x64/unicode/kvn_my.ini", "settings");
    kvn_test::writeFile(toolFolder / "files/x64/unicode/docs/README.txt", "readme");
    fs::create_directories(elsewhere);
    fs::create_directories(app);
    fs::create_directories(unicodeApp);
    kvn_test::writeFile(app / "app.exe", "application");
  }

  // The built tool in the stage folder, found from this test's own place (so the cross-built test
  // finds it under Wine too).
  static fs::path stagedTool() {
    return pathOf(platform::executablePath()).parent_path() / KVN_STAGE_FROM_TEST / KVN_TOOL_NAME;
  }

  std::string substitute(std::string text, const std::string& program) const {
    std::string slashed = replaceAll(textOf(app), "\\", "/") + "/";
    text = replaceAll(text, "{usage}", usageFor(program));
    text = replaceAll(text, "{program}", program);
    text = replaceAll(text, "{app/}", slashed);
    text = replaceAll(text, "{app-quoted}", quotedValue(textOf(app)));
    text = replaceAll(text, "{app}", textOf(app));
    text = replaceAll(text, "{unicode-app}", textOf(unicodeApp));
    text = replaceAll(text, "{missing-quoted}", quotedValue(textOf(missing)));
    text = replaceAll(text, "{missing}", textOf(missing));
    text = replaceAll(text, "{log}", textOf(deploymentLog));
    text = replaceAll(text, "{sep}", std::string(1, static_cast<char>(fs::path::preferred_separator)));
    return text;
  }

  kvn_test::TempFolder temp;
  fs::path toolFolder = temp / "tool";
  fs::path tool = toolFolder / KVN_TOOL_NAME;
  fs::path elsewhere = temp / "elsewhere";
  fs::path app = temp / "app";
  // From UTF-8 explicitly: a narrow text would be read in the ANSI code page on Windows.
  fs::path unicodeApp = temp.path() / fs::path(u8"\u00DCn\u00EF \u2713 App");
  fs::path missing = temp / "missing";
  fs::path deploymentLog = toolFolder / "kvn_deployment.log";
};

TEST_P(CommandLine, Case) {
  const Case& c = GetParam();
  switch (c.fixture) {
    case Fixture::Payload: break;
    case Fixture::NoDriverLibrary: fs::remove(toolFolder / "files/x64/unicode/kvn_my.dll"); break;
    case Fixture::FolderForPayloadFile: fs::create_directories(app / "kvn_my.ini"); break;
    case Fixture::FolderForLog: fs::create_directories(deploymentLog); break;
    case Fixture::EarlierTrace: kvn_test::writeFile(elsewhere / "kvn_debug.log", "earlier\n"); break;
  }

  ProcessOptions options;
  options.folder = textOf(*c.invokedAs ? toolFolder : elsewhere);
  options.input = c.input;
  if (*c.invokedAs) options.programName = c.invokedAs;
  const std::string program = *c.invokedAs ? std::string(c.invokedAs) : textOf(tool);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(substitute(argument, program));

  const ProcessResult result = kvn_test::runProcess(textOf(tool), arguments, options);
  ASSERT_FALSE(result.timedOut) << "the tool did not end";
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, substitute(c.out, program));
  EXPECT_TRUE(std::regex_match(result.err, patternOf(substitute(c.err, program))))
      << "standard error:\n" << result.err << "expected:\n" << substitute(c.err, program);

  // The target: the payload copied or not, the target's own file kept either way.
  const fs::path target = c.arguments.size() > 0 && c.arguments.back().find("{unicode-app}") != std::string::npos
                              ? unicodeApp
                              : app;
  if (c.effect != Effect::FailedNoLog) {  // what a failed copy leaves is the copier's business
    const bool copied = c.effect == Effect::Deployed || c.effect == Effect::DeployedNoLog;
    EXPECT_EQ(kvn_test::readFile(target / "kvn_my.dll"), copied ? "driver" : "");
    EXPECT_EQ(kvn_test::readFile(target / "kvn_my.ini"), copied ? "settings" : "");
    EXPECT_EQ(kvn_test::readFile(target / "docs/README.txt"), copied ? "readme" : "");
  }
  EXPECT_EQ(kvn_test::readFile(app / "app.exe"), "application");

  // The log beside the executable: one entry naming the target as given, or none.
  if (c.effect == Effect::Deployed) {
    const std::string log = kvn_test::readFile(deploymentLog);
    const std::string given = arguments.back().substr(arguments.back().find('=') + 1);
    const std::string entry = " NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: " + given + "\n";
    const std::size_t lineEnd = log.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << log;
    EXPECT_TRUE(std::regex_match(log.substr(0, lineEnd), stampLine)) << log;
    EXPECT_EQ(log.substr(lineEnd + 1), entry);
  } else if (c.effect != Effect::DeployedNoLog) {
    EXPECT_FALSE(fs::exists(deploymentLog));
  }

  // The debug trace goes to the current folder, never beside the executable.
  const std::string trace = kvn_test::readFile(elsewhere / "kvn_debug.log");
  const std::string earlier = c.fixture == Fixture::EarlierTrace ? "earlier\n" : "";
  if (c.trace) {
    const std::regex entries(earlier +
                             "[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8}\\| Driver: my\n"
                             "[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8}\\| Platform: x64\n");
    EXPECT_TRUE(std::regex_match(trace, entries)) << trace;
  } else {
    EXPECT_EQ(trace, earlier);
  }
  EXPECT_FALSE(fs::exists(toolFolder / "kvn_debug.log"));
  EXPECT_FALSE(fs::exists(elsewhere / "kvn_deployment.log"));
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(cases), caseName);

TEST(StagedTool, DeploysTheSamplePayload) {
  // A copy of the build's stage folder, so its own folder gets no log.
  kvn_test::TempFolder temp;
  fs::copy(pathOf(platform::executablePath()).parent_path() / KVN_STAGE_FROM_TEST, temp / "stage",
           fs::copy_options::recursive);
  fs::remove(temp / "stage/kvn_deployment.log");
  fs::create_directories(temp / "app");
  ProcessOptions options;
  options.input = "";
  const ProcessResult result = kvn_test::runProcess(textOf(temp / "stage" / KVN_TOOL_NAME),
                                                    {"-edition", "unicode", "-target", textOf(temp / "app")}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Deployment Ready\n");
  EXPECT_NE(kvn_test::readFile(temp / "app/kvn_my.dll").find("Sample data"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(temp / "app/docs"));
  EXPECT_TRUE(fs::exists(temp / "stage/kvn_deployment.log"));
}

}  // namespace
