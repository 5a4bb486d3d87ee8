/*
 * Tests for transaction::copyTree, run against the real file system inside a temporary folder.
 * Each test lays out a payload and a target, runs the copy, then checks the target's contents, the
 * error message, and that no temporary ".kvn-" names remain. The fixture's copy() reads `payload`
 * and `target` only when called, so a test can point them elsewhere first. Later tests pass
 * CopyOptions with a progress handler to check the reported totals and step sizes, or to request a
 * stop partway through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "platform/file_system.h"
#include "transaction/tree_copy.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::readFile;
using kvn_test::writeFile;

class TreeCopy : public ::testing::Test {
 protected:
  base::Error copy() { return transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string()); }

  // Names under `folder` left behind by the copier's temporary files.
  static std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // rfind from position 0 can only match at the start, so this is a prefix test. The iterator
      // is recursive, so temporary names in nested folders count too.
      if (name.rfind(".kvn-", 0) == 0) found.push_back(name);
    }
    return found;
  }

  kvn_test::TempFolder temp;
  // Nested three levels deep so that test 52 can show that the last component, "unicode", is not
  // recreated inside the target.
  fs::path payload = temp / "files/x64/unicode";
  fs::path target = temp / "app";
};

TEST_F(TreeCopy, MergesIntoAnExistingFolderAndOverwritesFiles) {
  writeFile(payload / "kvn_my.dll", "driver");
  writeFile(payload / "docs/README.txt", "readme");
  writeFile(payload / "docs/deep/notes.txt", "notes");
  // The old content is longer than "driver", so reading back exactly "driver" shows the file was
  // replaced whole, with no tail of the older bytes left over.
  writeFile(target / "kvn_my.dll", "an older and much longer driver file");
  writeFile(target / "app.exe", "the application");
  writeFile(target / "docs/local.txt", "local");

  ASSERT_TRUE(copy().ok());

  EXPECT_EQ(readFile(target / "kvn_my.dll"), "driver");
  EXPECT_EQ(readFile(target / "docs/README.txt"), "readme");
  EXPECT_EQ(readFile(target / "docs/deep/notes.txt"), "notes");
  EXPECT_EQ(readFile(target / "app.exe"), "the application");  // not in the payload: untouched
  EXPECT_EQ(readFile(target / "docs/local.txt"), "local");
  EXPECT_FALSE(fs::exists(target / "unicode"));  // entries land directly in the target
  EXPECT_TRUE(leftovers(target).empty());
}

TEST_F(TreeCopy, CreatesAMissingTargetWithItsParents) {
  writeFile(payload / "kvn_my.dll", "driver");
  // Reassigned before copy(), which reads the member at call time; neither "new" nor "deeper"
  // exists yet.
  target = temp / "new/deeper/app";
  ASSERT_TRUE(copy().ok());
  EXPECT_EQ(readFile(target / "kvn_my.dll"), "driver");
}

TEST_F(TreeCopy, CopiesEmptyFilesAndFolders) {
  writeFile(payload / "empty.txt", "");
  fs::create_directories(payload / "empty-folder");
  ASSERT_TRUE(copy().ok());
  EXPECT_TRUE(fs::is_regular_file(target / "empty.txt"));
  EXPECT_EQ(fs::file_size(target / "empty.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(target / "empty-folder"));
}

TEST_F(TreeCopy, AMissingSourceFailsBeforeAnythingIsWritten) {
  // This path is never written, so the source is missing. The error must name it, and the target
  // must not even be created.
  payload = temp / "files/x64/classic";
  const base::Error error = copy();
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("classic"), std::string::npos) << error.message();
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(TreeCopy, AFailureLeavesTheTargetAsItWas) {
  // "B.txt" < "a.txt" < "c.txt": the folder standing where "a.txt" goes is found before anything
  // changes; a failure while putting files in place puts back what was already replaced.
  writeFile(payload / "B.txt", "b");
  writeFile(payload / "a.txt", "a");
  writeFile(payload / "c.txt", "c");
  writeFile(payload / "new/d.txt", "d");
  writeFile(target / "B.txt", "old b");
  // A folder stands where the payload's file "a.txt" must go. "B.txt" is expected back with its
  // old text, and "c.txt" and "new" must never appear.
  writeFile(target / "a.txt/inside.txt", "kept");

  const base::Error error = copy();

  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("a.txt"), std::string::npos) << error.message();
  EXPECT_EQ(readFile(target / "B.txt"), "old b");
  EXPECT_FALSE(fs::exists(target / "c.txt"));
  EXPECT_FALSE(fs::exists(target / "new"));
  EXPECT_EQ(readFile(target / "a.txt/inside.txt"), "kept");
  EXPECT_TRUE(leftovers(target).empty());
}

TEST_F(TreeCopy, AFileInAFoldersPlaceEndsTheRun) {
  writeFile(payload / "docs/README.txt", "readme");
  // A plain file occupies the name the payload needs as a folder; the copy fails and that file
  // keeps its content.
  writeFile(target / "docs", "a file named like the folder");
  const base::Error error = copy();
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("docs"), std::string::npos) << error.message();
  EXPECT_EQ(readFile(target / "docs"), "a file named like the folder");
}

TEST_F(TreeCopy, ATargetThatIsAFileFails) {
  writeFile(payload / "kvn_my.dll", "driver");
  writeFile(target, "not a folder");
  EXPECT_TRUE(copy().failed());
  EXPECT_EQ(readFile(target), "not a folder");
}

TEST_F(TreeCopy, ALoneFileIsWrittenToTheDestinationPathItself) {
  payload = temp / "files/x64/single";
  // The payload is a single file rather than a folder, and the target's parents "made/for" do not
  // exist yet.
  writeFile(payload, "lone");
  target = temp / "made/for/it.dll";
  ASSERT_TRUE(copy().ok());
  EXPECT_EQ(readFile(target), "lone");

  // Into an existing folder it fails: a folder cannot be opened for writing.
  target = temp / "made";
  // "made" now exists as a folder (it holds for/it.dll from the first run), so copying the lone
  // file onto it must fail.
  EXPECT_TRUE(copy().failed());
  EXPECT_TRUE(fs::is_directory(target));
}

}  // namespace

namespace {

// Builds default CopyOptions and sets only onProgress.
base::Error copyWithProgress(const fs::path& payload, const fs::path& target,
                             const transaction::CopyProgressHandler& onProgress) {
  transaction::CopyOptions options;
  options.onProgress = onProgress;
  return transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string(), options);
}

// A file named like a journal whose names lead out of its folder (anyone who may write into the
// target can make one) is left alone: nothing outside the target is touched, and the run deploys.
TEST_F(TreeCopy, AJournalWhoseNamesLeadOutOfItsFolderIsLeftAlone) {
  writeFile(payload / "kvn_my.dll", "driver");
  const std::string forged[] = {
      "kvn-journal-1 999999 1\nF 0 0 0 0\nN 0 ../victim\n",
      "kvn-journal-1 999999 1\nF 0 0 0 0\nF 1 0 0 0 d..\nN 1 victim\n",
      "kvn-journal-1 999999 1\nF 0 0 0 0\nR 0 keep.txt ../victim/keep.txt\n",
  };
  for (const std::string& text : forged) {
    SCOPED_TRACE(text);
    // Rewritten on every pass, so each forged text is checked against the same starting state.
    writeFile(temp / "victim/keep.txt", "not the tool's");
    // Carries the ".kvn-" prefix that leftovers() looks for. Afterwards it must still hold exactly
    // the text written here.
    writeFile(target / ".kvn-journal-999999-0", text);
    ASSERT_TRUE(copy().ok());
    EXPECT_EQ(readFile(temp / "victim/keep.txt"), "not the tool's");
    EXPECT_EQ(readFile(target / ".kvn-journal-999999-0"), text);
    EXPECT_EQ(readFile(target / "kvn_my.dll"), "driver");
  }
}

TEST(CopyTreeProgress, ReportsEachFileStartAndEndsWithEverythingDone) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "files/x64/unicode";
  writeFile(payload / "a.txt", "12345");
  writeFile(payload / "docs/b.txt", "1234567890");
  writeFile(payload / "empty.txt", "");

  std::vector<transaction::CopyProgress> calls;
  ASSERT_TRUE(copyWithProgress(payload, temp / "app",
                                 [&](const transaction::CopyProgress& progress) { calls.push_back(progress); })
                  .ok());

  std::vector<std::string> started;
  for (const transaction::CopyProgress& call : calls) {
    // Totals stay fixed in every call: three files and 5 + 10 + 0 = 15 bytes.
    EXPECT_EQ(call.filesTotal, 3u);
    EXPECT_EQ(call.bytesTotal, 15u);
    EXPECT_LE(call.bytesDone, call.bytesTotal);
    // Only calls with a non-empty currentFile count as a file start. The final call must have an
    // empty currentFile (checked at 184).
    if (!call.currentFile.empty()) started.push_back(fs::path(call.currentFile).filename().string());
  }
  EXPECT_EQ(started, (std::vector<std::string>{"a.txt", "b.txt", "empty.txt"}));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().bytesDone, 15u);
  EXPECT_EQ(calls.back().filesDone, 3u);
  EXPECT_TRUE(calls.back().currentFile.empty());
}

TEST(CopyTreeProgress, ReportsAtLeastEveryStepWithinALargeFile) {
  // 8 << 20 = 8,388,608 bytes.
  constexpr std::uint64_t step = std::uint64_t{8} << 20;  // the promise in tree_copy.h
  // Three and a half steps: 29,360,128 bytes, so several reports must fall inside the one file.
  constexpr std::uint64_t size = step * 7 / 2;
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "payload";
  writeFile(payload / "large.bin", std::string(size, 'x'));
  std::vector<std::uint64_t> done;
  ASSERT_TRUE(copyWithProgress(payload, temp / "app",
                                 [&](const transaction::CopyProgress& progress) { done.push_back(progress.bytesDone); })
                  .ok());
  ASSERT_GE(done.size(), 4u);
  // The subtraction is unsigned. A bytesDone that went backwards would wrap to a huge value and
  // fail this check too, so it also tests that progress never decreases.
  for (std::size_t i = 1; i < done.size(); ++i) EXPECT_LE(done[i] - done[i - 1], step) << i;
  EXPECT_EQ(done.back(), size);
}

// A stop requested mid-copy (as a signal handler does) undoes everything: replaced files come back,
// new files and folders go, no temporary file stays.
TEST(CopyTreeStop, AStopRequestedMidCopyLeavesTheTargetAsItWas) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "payload";
  const fs::path target = temp / "app";
  writeFile(payload / "a.txt", "new a");
  // 3 << 20 bytes gives the copy room to report progress within large.bin after its first few
  // bytes.
  writeFile(payload / "large.bin", std::string(3 << 20, 'x'));
  writeFile(payload / "sub/c.txt", "new c");
  writeFile(target / "a.txt", "old a");
  writeFile(target / "large.bin", "old large");

  const base::Error error =
      copyWithProgress(payload, target, [](const transaction::CopyProgress& progress) {
        // The stop is requested from inside the handler, partway through large.bin, after "a.txt"
        // has already been handled.
        if (fs::path(progress.currentFile).filename() == "large.bin" && progress.bytesDone > 5) platform::requestStop(1);
      });
  // Cleared before any assertion, because a failing ASSERT would return early and leave the stop
  // pending for later tests.
  platform::clearStopRequest();

  ASSERT_TRUE(error.failed());
  EXPECT_EQ(error.message(), "copy interrupted, the target is as it was");
  EXPECT_EQ(readFile(target / "a.txt"), "old a");
  EXPECT_EQ(readFile(target / "large.bin"), "old large");
  EXPECT_FALSE(fs::exists(target / "sub"));
  // Exactly the two original files remain: no "sub" folder and no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2);
}

}  // namespace
