#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text_file.h"
#include "support/temp_folder.h"

namespace {

TEST(AppendToFilePosix, ANewFileIsReadableAndWritableByItsOwnerOnly) {
  kvn_test::TempFolder temp;
  const std::string path = (temp / "kvn_deployment.log").string();
  const mode_t previous = ::umask(0);  // whatever the mask, the file must not be opened to others
  const platform::Error error = platform::appendToFile(path, "entry\n");
  ::umask(previous);
  ASSERT_TRUE(error.ok()) << error.message();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777u, 0600u);
}

}  // namespace
