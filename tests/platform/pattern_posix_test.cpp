// Path patterns over names that only POSIX file systems allow (a star in a name) and over links.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pattern_lookup.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(GlobPathPosix, AStarInAFolderNameMatchesItselfAndMore) {
  kvn_test::TempFolder temp;
  kvn_test::writeFile(temp / "tool*/kvn_my.dll", "");
  kvn_test::writeFile(temp / "toolbox/kvn_my.dll", "");
  const platform::GlobResult result = platform::globPath((temp / "tool*/kvn_my.dll").string());
  ASSERT_TRUE(result.error.ok());
  EXPECT_EQ(result.matches, (std::vector<std::string>{(temp / "tool*/kvn_my.dll").string(),
                                                      (temp / "toolbox/kvn_my.dll").string()}));
  // Escaped, the star stands only for itself.
  const platform::GlobResult escaped = platform::globPath((temp / "tool\\*/kvn_my.dll").string());
  EXPECT_EQ(escaped.matches, std::vector<std::string>{(temp / "tool*/kvn_my.dll").string()});
}

TEST(GlobPathPosix, APlainPathToADanglingLinkStillMatches) {
  // The final link is not followed: the link itself is there.
  kvn_test::TempFolder temp;
  fs::create_symlink(temp / "gone", temp / "kvn_my.dll");
  const std::string path = (temp / "kvn_my.dll").string();
  EXPECT_EQ(platform::globPath(path).matches, std::vector<std::string>{path});
}

}  // namespace
