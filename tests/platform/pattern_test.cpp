/*
 * Tests the name matcher, the wildcard check and the path globber. Match cases sit in tables that
 * checkTable runs in one path style, sorting each result into match, no match or malformed
 * pattern. The GlobPath fixture builds a small tree in a temporary folder before each test. Its
 * at() helper gives paths with the system's own separators, so the expected matches compare equal
 * to what globPath returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pattern_lookup.h"
#include "support/temp_folder.h"

namespace {

using base::PathStyle;

// The three outcomes a table row can expect; Malformed means the matcher reported an error rather
// than a yes or no.
enum class Expect { Match, NoMatch, Malformed };

struct MatchCase {
  const char* pattern;
  const char* name;
  Expect expect;
};

// Every malformed result must carry exactly base::patternErrorText, so a new error wording would
// fail every malformed row.
void checkTable(const std::vector<MatchCase>& cases, PathStyle style) {
  for (const MatchCase& c : cases) {
    const base::MatchResult result = base::matchName(c.pattern, c.name, style);
    // The error is checked before matched, so a failed match counts as Malformed whatever its
    // matched flag says.
    const Expect got = result.error.failed() ? Expect::Malformed : result.matched ? Expect::Match : Expect::NoMatch;
    EXPECT_EQ(got, c.expect) << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    if (result.error.failed()) {
      EXPECT_EQ(result.error.message(), base::patternErrorText);
    }
  }
}

// In the Posix style '/' separates and a backslash escapes. For "a*b?c*x" against
// "abxbbxdbxebxczzx", the first star has to skip the earlier "bxb", "bxd" and "bxe" before "bxc"
// fits "b?c" and the last star takes "zz".
TEST(MatchName, WildcardsAndClassesInThePosixStyle) {
  checkTable(
      {
          {"kvn_my.dll", "kvn_my.dll", Expect::Match},
          {"kvn_my.dll", "kvn_my.dl", Expect::NoMatch},
          {"*", "abc", Expect::Match},
          {"*", "", Expect::Match},
          {"*c", "abc", Expect::Match},
          {"a*", "a", Expect::Match},
          {"a*", "ab/c", Expect::NoMatch},  // a star never crosses a separator
          {"a*/b", "abc/b", Expect::Match},
          {"a*b*c*d*e*/f", "axbxcxdxexxx/f", Expect::Match},
          {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", Expect::NoMatch},
          {"a*b?c*x", "abxbbxdbxebxczzx", Expect::Match},
          {"a*b?c*x", "abxbbxdbxebxczzy", Expect::NoMatch},
          {"a?b", "a\xE2\x98\xBA" "b", Expect::Match},  // '?' is one character, not one byte
          {"a???b", "a\xE2\x98\xBA" "b", Expect::NoMatch},
          {"a?b", "a/b", Expect::NoMatch},
          {"[abc]", "b", Expect::Match},
          {"[^abc]", "b", Expect::NoMatch},
          {"[^abc]", "d", Expect::Match},
          {"[a-c]x", "bx", Expect::Match},
          {"[a-c]x", "Bx", Expect::NoMatch},  // case matters
          {"[^a-c]x", "dx", Expect::Match},
          {"[a-\xCE\xB6]*", "\xCE\xB1", Expect::Match},  // ranges compare characters: a to zeta holds alpha
          {"a[1]b", "a1b", Expect::Match},
          {"a[1]b", "a[1]b", Expect::NoMatch},  // a bracketed name does not match itself
          {"[\\]a]", "]", Expect::Match},
          {"[\\-]", "-", Expect::Match},
          {"[x\\-]", "-", Expect::Match},
          {"[x\\-]", "z", Expect::NoMatch},
          {"a\\*b", "a*b", Expect::Match},  // the backslash escapes
          {"a\\*b", "axb", Expect::NoMatch},
          {"a\\[b", "a[b", Expect::Match},
      },
      PathStyle::Posix);
}

// The whole pattern is checked, not just the part before the name stops matching: "a[" fails
// against "x" too. A ']' or '-' that opens a class or is left over must be escaped, and a
// backslash with nothing after it is an error. In "[\]" the escaped ']' leaves the class unclosed.
TEST(MatchName, MalformedPatternsFailWhateverTheName) {
  checkTable(
      {
          {"[", "a", Expect::Malformed},
          {"a[", "a", Expect::Malformed},
          {"a[", "x", Expect::Malformed},  // reported even after the name stopped matching
          {"x*a[", "xyz", Expect::Malformed},
          {"[^", "a", Expect::Malformed},
          {"[^bc", "a", Expect::Malformed},
          {"[]a]", "]", Expect::Malformed},
          {"[-]", "-", Expect::Malformed},
          {"[x-]", "x", Expect::Malformed},
          {"[a-b-c]", "a", Expect::Malformed},
          {"\\", "a", Expect::Malformed},
          {"a\\", "a", Expect::Malformed},
          {"[\\]", "]", Expect::Malformed},
      },
      PathStyle::Posix);
}

// In the Windows style the backslash is a separator, not an escape. So "[\]" is a class holding a
// backslash, "?" and "*" never take one, and "a\*b" is "a" then a folder matching "*b".
TEST(MatchName, BackslashIsASeparatorInTheWindowsStyle) {
  checkTable(
      {
          {"a*", "ab\\c", Expect::NoMatch},
          {"a?b", "a\\b", Expect::NoMatch},
          {"a\\b", "a\\b", Expect::Match},
          {"a*\\b", "axy\\b", Expect::Match},
          {"[\\]", "\\", Expect::Match},
          {"a\\*b", "a\\xb", Expect::Match},
          {"a[", "a", Expect::Malformed},
      },
      PathStyle::Windows);
}

// A backslash counts as pattern syntax only in the Posix style, where it escapes; in the Windows
// style it is a plain separator.
TEST(HasWildcard, DependsOnTheStyle) {
  EXPECT_FALSE(base::hasWildcard("/opt/tool/files/x64/unicode/kvn_my.dll", PathStyle::Posix));
  EXPECT_TRUE(base::hasWildcard("/opt/t[o]ol", PathStyle::Posix));
  EXPECT_TRUE(base::hasWildcard("/opt/a\\b", PathStyle::Posix));
  EXPECT_FALSE(base::hasWildcard("C:\\opt\\tool", PathStyle::Windows));
  EXPECT_TRUE(base::hasWildcard("C:\\opt\\to?l", PathStyle::Windows));
}

class GlobPath : public ::testing::Test {
 protected:
  // The names are chosen for the tests below: "a[1]b" is a real folder whose own name the pattern
  // cannot reach, and "a1b" and "a2b" each hold one file.
  void SetUp() override {
    kvn_test::writeFile(root / "B.txt", "");
    kvn_test::writeFile(root / "a.txt", "");  // not "b.txt": Windows names are case-blind
    kvn_test::writeFile(root / "a.log", "");
    kvn_test::writeFile(root / "a[1]b/kvn_my.dll", "");
    kvn_test::writeFile(root / "a1b/x", "");
    kvn_test::writeFile(root / "a2b/y", "");
  }
  // In the system's own separators, as the matcher gives its matches.
  std::string at(std::string_view relative) const { return (root / relative).make_preferred().string(); }
  kvn_test::TempFolder root;
};

// Byte order is not alphabetical: 'B' (0x42) sorts before 'a' (0x61).
TEST_F(GlobPath, MatchesComeOutInByteOrder) {
  const platform::GlobResult result = platform::globPath(at("*.txt"));
  ASSERT_TRUE(result.error.ok()) << result.error.message();
  EXPECT_EQ(result.matches, (std::vector<std::string>{at("B.txt"), at("a.txt")}));
}

// "a?b" matches "a1b" and "a2b" but not the five-character "a[1]b", and then "*" lists each
// folder's one entry.
TEST_F(GlobPath, ResolvesWildcardsAtEveryLevel) {
  const platform::GlobResult result = platform::globPath(at("a?b/*"));
  ASSERT_TRUE(result.error.ok()) << result.error.message();
  EXPECT_EQ(result.matches, (std::vector<std::string>{at("a1b/x"), at("a2b/y")}));
}

TEST_F(GlobPath, AFolderNameWithBracketsIsAPatternToo) {
  // "a[1]b" stands for "a1b", which holds no kvn_my.dll: the folder's own name does not match itself.
  const platform::GlobResult closed = platform::globPath(at("a[1]b/kvn_my.dll"));
  EXPECT_TRUE(closed.error.ok());
  EXPECT_TRUE(closed.matches.empty());

  // An unclosed bracket in a folder part makes the whole pattern malformed, and no matches come
  // with the error.
  const platform::GlobResult open = platform::globPath(at("a[1b/kvn_my.dll"));
  EXPECT_EQ(open.error.message(), base::patternErrorText);
  EXPECT_TRUE(open.matches.empty());
}

// A path without wildcards is still checked on disk; a missing one gives no matches and no error.
TEST_F(GlobPath, APlainPathMatchesItselfOnlyWhenItExists) {
  EXPECT_EQ(platform::globPath(at("a.log")).matches, std::vector<std::string>{at("a.log")});
  const platform::GlobResult missing = platform::globPath(at("missing.log"));
  EXPECT_TRUE(missing.error.ok());
  EXPECT_TRUE(missing.matches.empty());
}

// The pattern's syntax is checked even though listing would stop at the missing "nowhere" first.
TEST_F(GlobPath, AMalformedPatternInAMissingFolderStillFails) {
  EXPECT_EQ(platform::globPath(at("nowhere/*/x[")).error.message(), base::patternErrorText);
}

}  // namespace
