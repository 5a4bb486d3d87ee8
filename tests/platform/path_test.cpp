#include <gtest/gtest.h>

#include "base/path.h"

namespace {

using platform::PathStyle;

struct PathCase {
  const char* input;
  const char* expected;
};

TEST(CleanPath, PosixRules) {
  const PathCase cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b///c//", "a/b/c"},
      {"/a/./b/.", "/a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/../../b", "../b"},
      {"a\\b/c", "a\\b/c"},  // a backslash is an ordinary character here
      {"/opt/app/files/x64/unicode/", "/opt/app/files/x64/unicode"},
      {"...", "..."},
      {"a/.b/..c", "a/.b/..c"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(platform::cleanPath(c.input, PathStyle::Posix), c.expected) << "input: " << c.input;
  }
}

TEST(CleanPath, WindowsRules) {
  const PathCase cases[] = {
      {"", "."},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"c:\\App\\", "c:\\App"},
      {"C:/App/sub/", "C:\\App\\sub"},
      {"C:\\App\\\\sub\\.\\x\\..", "C:\\App\\sub"},
      {"C:\\..\\App", "C:\\App"},
      {"C:App\\..\\..", "C:.."},
      {"\\App\\", "\\App"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"//host/share/dir/../x/", "\\\\host\\share\\x"},
      {"\\\\host\\share\\..\\..", "\\\\host\\share\\"},
      {"a/b\\c//", "a\\b\\c"},
      {"..\\a", "..\\a"},
      {"a\\..\\b:", ".\\b:"},  // stays relative: not the drive "b:" (found by fuzzing)
      {"x:y", "x:y"},
      {"ab:c\\d", ".\\ab:c\\d"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(platform::cleanPath(c.input, PathStyle::Windows), c.expected) << "input: " << c.input;
  }
}

TEST(JoinPath, JoinsWithTheStyleSeparatorAndCleans) {
  EXPECT_EQ(platform::joinPath("/opt/tool", "files/x64/unicode/", PathStyle::Posix), "/opt/tool/files/x64/unicode");
  EXPECT_EQ(platform::joinPath("C:\\Tool", "files/x64/unicode/", PathStyle::Windows), "C:\\Tool\\files\\x64\\unicode");
  EXPECT_EQ(platform::joinPath("C:/App/", "/", PathStyle::Windows), "C:\\App");
  EXPECT_EQ(platform::joinPath("/srv/app//", "/", PathStyle::Posix), "/srv/app");
  EXPECT_EQ(platform::joinPath(".", "kvn_deployment.log", PathStyle::Posix), "kvn_deployment.log");
  EXPECT_EQ(platform::joinPath("", "a", PathStyle::Posix), "a");
  EXPECT_EQ(platform::joinPath("a", "", PathStyle::Posix), "a");
  EXPECT_EQ(platform::joinPath("", "", PathStyle::Posix), "");
}

TEST(ParentFolderAndBaseName, SplitTheLastElement) {
  struct Case {
    const char* input;
    PathStyle style;
    const char* parent;
    const char* base;
  };
  const Case cases[] = {
      {"/opt/tool/kvn_my.deployment.x64", PathStyle::Posix, "/opt/tool", "kvn_my.deployment.x64"},
      {"tool", PathStyle::Posix, ".", "tool"},
      {"/tool", PathStyle::Posix, "/", "tool"},
      {"/", PathStyle::Posix, "/", "/"},
      {"a/b/", PathStyle::Posix, "a/b", "b"},
      {"", PathStyle::Posix, ".", "."},
      {"C:\\Tool\\kvn.exe", PathStyle::Windows, "C:\\Tool", "kvn.exe"},
      {"C:/Tool/kvn.exe", PathStyle::Windows, "C:\\Tool", "kvn.exe"},
      {"C:\\kvn.exe", PathStyle::Windows, "C:\\", "kvn.exe"},
      {"\\\\host\\share\\kvn.exe", PathStyle::Windows, "\\\\host\\share\\", "kvn.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::parentFolder(c.input, c.style), c.parent) << "input: " << c.input;
    EXPECT_EQ(platform::baseName(c.input, c.style), c.base) << "input: " << c.input;
  }
}

}  // namespace
