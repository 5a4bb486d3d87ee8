// The unattended command that Automate puts on the clipboard: the bare program name, and a target
// path that reaches the program as exactly one argument when the command is pasted into the
// platform's shell. Each shell's splitting is modelled by a small splitter here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "install/deployment.tool/gui_automate.h"

namespace kvn {
namespace {

using base::PathStyle;

// The C runtime's rules for splitting a command line into arguments: blanks separate outside
// quotes; 2n backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and a
// literal quote; "" inside quotes is a literal quote; other backslashes are literal.
std::vector<std::string> splitLikeWindowsRuntime(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '\\') {
      std::size_t run = 0;
      while (i < line.size() && line[i] == '\\') ++run, ++i;
      inWord = true;
      if (i < line.size() && line[i] == '"') {
        word.append(run / 2, '\\');
        if (run % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      inWord = true;
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    word += c;
    inWord = true;
    ++i;
  }
  if (inWord) words.push_back(word);
  return words;
}

// The POSIX shell's word splitting and quote removal. Nothing when the shell would expand
// something instead ($, backquote, and the interactive shell's ! history expansion outside single
// quotes): a command that relies on that does not pass the path literally.
std::optional<std::vector<std::string>> splitLikePosixShell(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '$' || c == '`' || c == '!') return std::nullopt;
    if (c == '\\') {
      if (++i >= line.size()) return std::nullopt;
      word += line[i];
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) return std::nullopt;
      word += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '$' || line[i] == '`' || line[i] == '!') return std::nullopt;
        if (line[i] == '\\' && i + 1 < line.size() && std::string("$`\"\\\n").find(line[i + 1]) != std::string::npos) {
          ++i;
        }
        word += line[i];
      }
      if (i >= line.size()) return std::nullopt;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

TEST(AutomateCommandTest, SplittersFollowTheirShellsRules) {
  // The fault the quoting mends, shown by the splitters themselves.
  EXPECT_EQ(splitLikeWindowsRuntime(R"(kvn -target "C:\")"), (std::vector<std::string>{"kvn", "-target", "C:\""}));
  EXPECT_EQ(splitLikeWindowsRuntime(R"(a "b c" d\e "f\\" "g""h")"),
            (std::vector<std::string>{"a", "b c", "d\\e", "f\\", "g\"h"}));
  EXPECT_EQ(splitLikePosixShell(R"(a "b c" 'd\e' f\ g "h\\i")"),
            (std::vector<std::string>{"a", "b c", "d\\e", "f g", "h\\i"}));
  EXPECT_EQ(splitLikePosixShell(R"(kvn -target "/tmp/$HOME")"), std::nullopt);
}

std::optional<std::vector<std::string>> splitLikeShell(PathStyle style, const std::string& line) {
  if (style == PathStyle::Windows) return splitLikeWindowsRuntime(line);
  return splitLikePosixShell(line);
}

TEST(AutomateCommandTest, CommandHandsOverExactlyTheTargetPath) {
  struct Case {
    PathStyle style;
    std::string path;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {PathStyle::Windows, R"(C:\App)", R"("C:\App")"},
      {PathStyle::Windows, R"(C:\Program Files\My App)", R"("C:\Program Files\My App")"},
      {PathStyle::Windows, R"(C:\)", R"("C:\\")"},
      {PathStyle::Windows, R"(D:\data\app\)", R"("D:\data\app\\")"},
      {PathStyle::Windows, R"(D:\data\app\\)", R"("D:\data\app\\\\")"},
      {PathStyle::Windows, R"(\\server\share\)", R"("\\server\share\\")"},
      {PathStyle::Windows, R"(C:\it's 100% done!)", R"("C:\it's 100% done!")"},
      {PathStyle::Windows, R"(C:\a\\b)", R"("C:\a\\b")"},
      {PathStyle::Windows, "", R"("")"},
      {PathStyle::Posix, "/opt/app", R"("/opt/app")"},
      {PathStyle::Posix, "/opt/my app", R"("/opt/my app")"},
      {PathStyle::Posix, "/srv/it's", R"("/srv/it's")"},
      {PathStyle::Posix, "/srv/[red] 100%", R"("/srv/[red] 100%")"},
      {PathStyle::Posix, "/srv/ünïcode 漢字", R"("/srv/ünïcode 漢字")"},
      {PathStyle::Posix, "/srv/$HOME", R"('/srv/$HOME')"},
      {PathStyle::Posix, "/srv/say \"hi\"", R"('/srv/say "hi"')"},
      {PathStyle::Posix, "/srv/back\\slash", R"('/srv/back\slash')"},
      {PathStyle::Posix, "/srv/wow!", R"('/srv/wow!')"},
      {PathStyle::Posix, "/srv/`date`", R"('/srv/`date`')"},
      {PathStyle::Posix, "/srv/it's $x", R"('/srv/it'\''s $x')"},
      {PathStyle::Posix, "/srv/end\\", R"('/srv/end\')"},
  };
  for (const Case& c : cases) {
    const std::string command = deploymentCommand("kvn", "unicode", c.path, c.style);
    EXPECT_EQ(command, "kvn -edition unicode -target " + c.quoted) << "path " << c.path;
    EXPECT_EQ(splitLikeShell(c.style, command), (std::vector<std::string>{"kvn", "-edition", "unicode", "-target", c.path}))
        << "path " << c.path << " command " << command;
  }
}

TEST(AutomateCommandTest, ProgramNameIsTheBareFileName) {
  struct Case {
    std::string invokedAs;
    PathStyle style;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"kvn_my.deployment.x64.exe", PathStyle::Windows, "kvn_my.deployment.x64.exe"},
      {R"(C:\Tools\Korvane\kvn_my.deployment.x64.exe)", PathStyle::Windows, "kvn_my.deployment.x64.exe"},
      {R"(..\bin/kvn.exe)", PathStyle::Windows, "kvn.exe"},
      {"C:kvn.exe", PathStyle::Windows, "kvn.exe"},
      {"/opt/tools/kvn_my.deployment.x64", PathStyle::Posix, "kvn_my.deployment.x64"},
      {"./kvn", PathStyle::Posix, "kvn"},
      {"kvn", PathStyle::Posix, "kvn"},
      {R"(odd\name)", PathStyle::Posix, R"(odd\name)"},
  };
  for (const Case& c : cases) EXPECT_EQ(programName(c.invokedAs, c.style), c.name) << c.invokedAs;
}

TEST(AutomateCommandTest, ColouredCommandTagsOptionsYellowAndValuesWhite) {
  EXPECT_EQ(colouredDeploymentCommand("kvn.exe", "unicode", R"(C:\)", PathStyle::Windows),
            R"(kvn.exe [yellow]-edition [white]unicode [yellow]-target [white]"C:\\")");
  EXPECT_EQ(colouredDeploymentCommand("kvn", "unicode", "/opt/my app", PathStyle::Posix),
            R"(kvn [yellow]-edition [white]unicode [yellow]-target [white]"/opt/my app")");
  // A path that looks like a colour tag is escaped, so the pop-up shows it as it is.
  EXPECT_EQ(colouredDeploymentCommand("kvn", "unicode", "/srv/Copy [1]", PathStyle::Posix),
            R"(kvn [yellow]-edition [white]unicode [yellow]-target [white]"/srv/Copy [1[]")");
  // A line feed in the name is shown as the replacement mark, so the command stays on its line;
  // the clipboard's command holds the name itself.
  EXPECT_EQ(colouredDeploymentCommand("kvn", "unicode", "/srv/new\nline", PathStyle::Posix),
            "kvn [yellow]-edition [white]unicode [yellow]-target [white]\"/srv/new\xEF\xBF\xBDline\"");
  EXPECT_EQ(deploymentCommand("kvn", "unicode", "/srv/new\nline", PathStyle::Posix),
            "kvn -edition unicode -target \"/srv/new\nline\"");
}

}  // namespace
}  // namespace kvn
