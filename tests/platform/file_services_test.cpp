/*
 * Checks the platform file services against a private temporary folder per test. queryStatus must
 * tell a folder and a regular file apart, and must mark paths that cannot exist as missing.
 * appendToFile must create a file and then add to it, and must fail where a folder stands.
 * readWholeFile must report a missing file with an error naming it. listFolder must sort names by
 * byte value and report each entry's kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/text_file.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(QueryStatus, TellsMissingApartFromPresent) {
  kvn_test::TempFolder temp;
  kvn_test::writeFile(temp / "file.txt", "x");

  // No link is made here, so following links or not cannot change the kind that is reported.
  const platform::StatusResult folder = platform::queryStatus(temp.path().string(), platform::FollowLinks::Yes);
  ASSERT_TRUE(folder.error.ok());
  EXPECT_EQ(folder.status.kind, platform::FileKind::Folder);

  const platform::StatusResult file = platform::queryStatus((temp / "file.txt").string(), platform::FollowLinks::No);
  ASSERT_TRUE(file.error.ok());
  EXPECT_EQ(file.status.kind, platform::FileKind::Regular);

  // An empty path, a missing leaf, a leaf under a missing folder, and a path below a regular file
  // must all fail with missing set, not with some other failure.
  for (const std::string& path : {std::string(), (temp / "missing").string(), (temp / "missing/deeper").string(),
                                  (temp / "file.txt/below").string()}) {
    const platform::StatusResult missing = platform::queryStatus(path, platform::FollowLinks::Yes);
    EXPECT_TRUE(missing.error.failed()) << path;
    EXPECT_TRUE(missing.missing) << path;
  }
}

TEST(AppendToFile, CreatesThenAppends) {
  kvn_test::TempFolder temp;
  const std::string path = (temp / "log.txt").string();
  ASSERT_TRUE(platform::appendToFile(path, "first\n").ok());
  // The second call must extend the file rather than replace it, so both lines come back in the
  // order written.
  ASSERT_TRUE(platform::appendToFile(path, "second\n").ok());
  const platform::ReadResult read = platform::readWholeFile(path);
  ASSERT_TRUE(read.error.ok());
  EXPECT_EQ(read.content, "first\nsecond\n");
}

TEST(AppendToFile, FailsWhereAFolderStands) {
  kvn_test::TempFolder temp;
  // A folder under the file's name makes the open for appending fail, and the error text must
  // carry the path.
  fs::create_directories(temp / "log.txt");
  const base::Error error = platform::appendToFile((temp / "log.txt").string(), "x");
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("log.txt"), std::string::npos) << error.message();
}

TEST(ReadWholeFile, AMissingFileIsAnErrorWithEmptyContent) {
  kvn_test::TempFolder temp;
  const platform::ReadResult read = platform::readWholeFile((temp / "none.log").string());
  EXPECT_TRUE(read.error.failed());
  EXPECT_NE(read.error.message().find("none.log"), std::string::npos) << read.error.message();
  // On failure no partial content is handed back.
  EXPECT_TRUE(read.content.empty());
}

TEST(ListFolder, SortsNamesInByteOrderAndTellsKinds) {
  kvn_test::TempFolder temp;
  kvn_test::writeFile(temp / "c.txt", "");  // not "b.txt": Windows names are case-blind
  kvn_test::writeFile(temp / "B.txt", "");
  kvn_test::writeFile(temp / "_x", "");
  fs::create_directories(temp / "a-folder");
  const platform::ListResult listing = platform::listFolder(temp.path().string());
  ASSERT_TRUE(listing.error.ok());
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  // Byte order puts 'B' (0x42) before '_' (0x5F), before 'a' (0x61) and 'c' (0x63), so a
  // case-blind sort would have placed "B.txt" after "a-folder".
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "_x", "a-folder", "c.txt"}));
  // Indexes 2 and 3 hold only because of the sort order checked above.
  EXPECT_EQ(listing.entries[2].kind, platform::FileKind::Folder);
  EXPECT_EQ(listing.entries[3].kind, platform::FileKind::Regular);

  EXPECT_TRUE(platform::listFolder((temp / "missing").string()).error.failed());
}

}  // namespace
