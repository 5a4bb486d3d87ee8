// A run that dies after any one of its file-system steps (a kill, a power cut that spared the disk):
// the next run into the folder finds its journal, undoes it or completes it, and then deploys. The
// target then is what a run on the state before gives, and nothing of the tool's own is left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "support/tree_snapshot.h"
#include "transaction/tree_copy.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::FaultyFileSystem;
using kvn_test::writeFile;

// Entries under `folder` of the tool's own naming.
std::vector<std::string> toolsOwn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : {".kvn-tmp-", ".kvn-kept-", ".kvn-journal-"}) {
      if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    }
  }
  return found;
}

// Whether a journal under `folder` holds a record (a line after its header): its run had begun to
// change something, and the next run must say what it did about it.
bool journalWithRecords(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".kvn-journal-", 0) != 0) continue;
    const std::string text = kvn_test::readFile(entry.path());
    if (std::count(text.begin(), text.end(), '\n') > 1) return true;
  }
  return false;
}

struct Scenario {
  const char* name;
  // The target under the checked folder, and whether it stands before the run: a run into a missing
  // target locks the deepest folder that exists and keeps its journal there, above the target.
  const char* target;
  bool made;
  std::function<void(const fs::path& target)> lay;  // the target before the run, when made
};

class CrashTable : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    writeFile(payload / "a.txt", "new a");
    writeFile(payload / "b.txt", "new b");
    writeFile(payload / "docs/c.txt", "new c");
    writeFile(payload / "new/d.txt", "new d");
    writeFile(payload / "new/deeper/e.txt", "new e");
    ::chmod((payload / "docs").c_str(), 0750);
    ::chmod((payload / "new/deeper").c_str(), 0555);
  }

  void lay() {
    fs::remove_all(site);
    fs::create_directories(site);
    if (!GetParam().made) return;
    fs::create_directories(target);
    GetParam().lay(target);
  }

  // The folder the dead run locked, which the note names.
  fs::path locked() const { return GetParam().made ? target : site; }

  kvn_test::TempFolder temp;
  fs::path payload = temp / "payload";
  // Checked whole: the target and the folders above it that a run into it may lock or write into.
  fs::path site = temp / "site";
  fs::path target = site / GetParam().target;
};

// For every step N of the run, the run dies right after it; a second run recovers and deploys.
TEST_P(CrashTable, ARunThatDiesAfterAnyStepIsRecoveredByTheNext) {
  lay();
  FaultyFileSystem counting;
  ASSERT_TRUE(transaction::copyTree(counting, payload.string(), target.string()).ok());
  const std::string wanted = kvn_test::snapshotTree(site);
  const int steps = counting.allCalls();
  ASSERT_GT(steps, 20);

  for (int last = 1; last <= steps; ++last) {
    SCOPED_TRACE("the run dies after step " + std::to_string(last) + " of " + std::to_string(steps));
    lay();
    {
      FaultyFileSystem dying;
      dying.dieAfter(last);
      try {
        transaction::TreeCopy copy(dying, payload.string(), target.string());
        copy.run();
      } catch (const kvn_test::Death&) {
        // The run ends here, as a killed process ends: its handles and locks go, nothing is undone.
      }
    }
    const bool begun = journalWithRecords(site);
    std::vector<std::string> notes;
    transaction::CopyOptions options;
    options.onNote = [&](const std::string& line) { notes.push_back(line); };
    const base::Error next = transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string(), options);
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(kvn_test::snapshotTree(site), wanted);
    EXPECT_EQ(toolsOwn(site), std::vector<std::string>{});
    ASSERT_EQ(notes.size(), begun ? 1u : 0u);
    if (begun) {
      const std::string into = "an interrupted deployment into " + locked().string() + " was ";
      EXPECT_TRUE(notes[0] == into + "rolled back" || notes[0] == into + "completed") << notes[0];
    }
  }
}

// A run whose step fails (the system's answer, not a death) undoes itself as it goes: the target is
// as it was and nothing of the tool's own is left; a failure after its point of no return leaves the
// new content, and what it could not tidy is the next run's.
TEST_P(CrashTable, ARunWhoseStepFailsUndoesItself) {
  lay();
  const std::string before = kvn_test::snapshotTree(site);
  FaultyFileSystem counting;
  ASSERT_TRUE(transaction::copyTree(counting, payload.string(), target.string()).ok());
  const std::string wanted = kvn_test::snapshotTree(site);
  const int steps = counting.allCalls();

  for (int failing = 1; failing <= steps; ++failing) {
    SCOPED_TRACE("step " + std::to_string(failing) + " of " + std::to_string(steps) + " fails");
    lay();
    FaultyFileSystem faulty;
    faulty.failStep(failing);
    const base::Error failed = transaction::copyTree(faulty, payload.string(), target.string());
    if (failed.failed()) {
      EXPECT_NE(failed.message().find("failed by the test"), std::string::npos) << failed.message();
      EXPECT_EQ(kvn_test::snapshotTree(site), before) << failed.message();
    } else {
      ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string()).ok());
      EXPECT_EQ(kvn_test::snapshotTree(site), wanted);
    }
    EXPECT_EQ(toolsOwn(site), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CrashTable,
    ::testing::Values(Scenario{"OverAnOlderVersion", "app", true,
                               [](const fs::path& target) {
                                 writeFile(target / "a.txt", "old a");
                                 writeFile(target / "docs/c.txt", "old c");
                                 writeFile(target / "keep.txt", "mine");
                                 ::chmod((target / "docs").c_str(), 0755);
                                 ::chmod((target / "a.txt").c_str(), 0600);
                               }},
                      Scenario{"IntoAnEmptyFolder", "app", true, [](const fs::path&) {}},
                      // The new top folder is made under a temporary name and renamed into place; a
                      // run dead after that leaves its journal in the parent of a target that stands.
                      Scenario{"IntoAMissingTarget", "app", false, {}},
                      // A missing folder above the target is made first, under its own name.
                      Scenario{"BelowAMissingFolder", "mid/app", false, {}}),
    [](const ::testing::TestParamInfo<Scenario>& scenario) { return std::string(scenario.param.name); });

}  // namespace
