// Two copies into one folder, and copies whose steps fail: through file-system steps that fail or let
// a second run in at a chosen point. Whatever happens, the target ends as some order of the successful
// runs would leave it, and no temporary entry is left.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "transaction/tree_copy.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::FaultyFileSystem;
using kvn_test::readFile;
using kvn_test::Step;
using kvn_test::writeFile;
using Picture = std::map<std::string, std::string>;  // relative path -> content ("/" for a folder)

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(one / "a.txt", "one a");
    writeFile(one / "b.txt", "one b");
    writeFile(one / "docs/c.txt", "one c");
    writeFile(two / "a.txt", "two a");
    writeFile(two / "b.txt", "two b");
    writeFile(two / "docs/c.txt", "two c");
    writeFile(two / "new/d.txt", "two d");
    // Bits no new folder starts with, so the copy has to set them.
    fs::permissions(two / "new", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    writeFile(target / "a.txt", "old a");
    writeFile(target / "docs/c.txt", "old c");
    writeFile(target / "keep.txt", "mine");
    before = picture();
  }

  // Every entry under the target (or `root`): folders, and files with their content.
  Picture picture() const { return picture(target); }
  static Picture picture(const fs::path& root) {
    Picture seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = fs::relative(entry.path(), root).generic_string();
      seen[name] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return seen;
  }

  // What copying `payload` over `start` leaves.
  Picture after(Picture start, const fs::path& payload) const {
    for (const auto& entry : fs::recursive_directory_iterator(payload)) {
      const std::string name = fs::relative(entry.path(), payload).generic_string();
      start[name] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return start;
  }

  static std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".kvn-", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
  }

  // Set once a run reports that it waits for another; a test waits for that state, not for time.
  class WaitingSeen {
   public:
    void set() {
      const std::lock_guard<std::mutex> guard(mutex_);
      seen_ = true;
      changed_.notify_all();
    }
    bool await() {
      std::unique_lock<std::mutex> guard(mutex_);
      return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return seen_; });
    }
    bool seen() {
      const std::lock_guard<std::mutex> guard(mutex_);
      return seen_;
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_ = false;
  };

  static transaction::CopyOptions waitingAtMost(std::chrono::milliseconds wait, WaitingSeen* waiting = nullptr) {
    transaction::CopyOptions options;
    options.lockWait = wait;
    options.onProgress = [waiting](const transaction::CopyProgress& progress) {
      if (waiting != nullptr && !progress.waitingFor.empty()) waiting->set();
    };
    return options;
  }

  base::Error copy(platform::FileSystem& files, const fs::path& payload, const std::string& into,
                   transaction::CopyOptions options = {}) {
    return transaction::copyTree(files, payload.string(), into, std::move(options));
  }

  kvn_test::TempFolder temp;
  fs::path one = temp / "one";
  fs::path two = temp / "two";
  fs::path target = temp / "app";
  // The second run names the same folder another way: the lock goes by the folder, not the text.
  std::string targetAgain = (temp / "app" / "docs" / "..").string();
  Picture before;
};

// A second run arriving at each step of the first either waits for it or gives up without touching
// anything; it never sees half of the first.
TEST_F(Concurrency, ASecondRunArrivingAtAnyStepNeverInterleaves) {
  struct Arrival {
    Step step;
    int nth;
    const char* when;
  };
  // The first lists the target, then each folder above it (journals of dead runs), then the payload.
  const int walked = static_cast<int>(std::distance(target.begin(), target.end()));
  const Arrival arrivals[] = {
      {Step::List, 2, "while the first looks for dead runs above the target"},
      {Step::List, walked + 1, "while the first plans"},
      {Step::OpenForReading, 1, "as the first starts staging"},
      {Step::CreateFile, 2, "in the middle of staging"},
      {Step::Flush, 1, "before anything is put in place"},
      {Step::ReplaceFile, 2, "in the middle of placing"},
      {Step::Flush, 2, "once everything is in place"},
      {Step::Remove, 1, "while the old files are let go"},
  };
  for (const Arrival& arrival : arrivals) {
    for (const bool patient : {false, true}) {
      SCOPED_TRACE(std::string(arrival.when) + (patient ? ", waiting" : ", giving up"));
      fs::remove_all(target);
      SetUp();
      FaultyFileSystem files;
      files.onlyThisThread();
      std::optional<base::Error> second;
      WaitingSeen secondWaits;
      std::thread secondRun;
      files.before(arrival.step, arrival.nth, [&] {
        secondRun = std::thread([&] {
          second = copy(platform::systemFileSystem(), two, targetAgain,
                        waitingAtMost(patient ? std::chrono::seconds(60) : std::chrono::milliseconds(150), &secondWaits));
        });
        // The first goes on only once the second stands at the lock.
        EXPECT_TRUE(secondWaits.await()) << "the second run never waited";
        if (!patient) secondRun.join();  // gave up while the first still holds the folder
      });
      const base::Error first = copy(files, one, target.string());
      if (secondRun.joinable()) secondRun.join();

      ASSERT_TRUE(first.ok()) << first.message();
      ASSERT_TRUE(second.has_value()) << "the second run never started: the step was not reached";
      EXPECT_TRUE(secondWaits.seen());
      if (patient) {
        EXPECT_TRUE(second->ok()) << second->message();
        EXPECT_EQ(picture(), after(after(before, one), two));
      } else {
        EXPECT_NE(second->message().find("another deployment into"), std::string::npos) << second->message();
        EXPECT_EQ(picture(), after(before, one));
      }
      EXPECT_EQ(temporaries(target), std::vector<std::string>{});
    }
  }
}

// A step that fails while things are put in place: everything already placed goes back.
TEST_F(Concurrency, AFailedStepUndoesEverythingBeforeIt) {
  struct Fault {
    Step step;
    int nth;
  };
  const Fault faults[] = {
      {Step::CreateFile, 3}, {Step::CopyContent, 2}, {Step::Flush, 1}, {Step::ReplaceFile, 2},
      {Step::Rename, 1},  // "b.txt", new, put in place
      {Step::SetBits, 1},  // the new folder takes the payload's bits
      {Step::Write, 3},    // the journal
      {Step::Written, 1},  // "a.txt"'s new content, staged: its write-back fails
      {Step::Written, 4},  // "new/d.txt", written into a folder the copy makes
      {Step::Flush, 2},
  };
  // The steps a whole run takes here, counted on a copy of the target.
  const fs::path counted = temp / "counted";
  fs::copy(target, counted, fs::copy_options::recursive);
  FaultyFileSystem counting;
  ASSERT_TRUE(copy(counting, two, counted.string()).ok());
  for (const Fault& fault : faults) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(fault.step)) + " #" + std::to_string(fault.nth));
    // A step this system never takes that often is not failed: Windows keeps only a read-only mark
    // for a folder's bits, so a new folder already has the payload's and they are not set again.
    if (counting.calls(fault.step) < fault.nth) continue;
    FaultyFileSystem files;
    files.fail(fault.step, fault.nth);
    const base::Error result = copy(files, two, target.string());
    ASSERT_TRUE(result.failed());
    EXPECT_NE(result.message().find("failed by the test"), std::string::npos) << result.message();
    EXPECT_EQ(result.message().find("could not be put back"), std::string::npos) << result.message();
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(temporaries(target), std::vector<std::string>{});
  }
}

// An undo step that fails is said, with where the old content is kept; that copy is never thrown away,
// and everything else is still put back.
TEST_F(Concurrency, APutBackThatFailsIsNamedAndItsOldContentKept) {
  FaultyFileSystem files;
  files.fail(Step::ReplaceFile, 2);  // "a.txt" is placed, "b.txt" is new: this is "docs/c.txt"
  files.fail(Step::Rename, 2);       // after "b.txt" went in: the undo putting back "a.txt"
  const base::Error result = copy(files, one, target.string());

  ASSERT_TRUE(result.failed());
  const std::string& message = result.message();
  const std::string aPath = (target / "a.txt").string();
  EXPECT_EQ(message.rfind("step ", 0), 0u) << "the first failure comes first: " << message;
  const std::size_t named = message.find("the target could not be put back as it was: " + aPath +
                                         " was not put back; its old content is kept as ");
  ASSERT_NE(named, std::string::npos) << message;
  std::vector<std::string> kept;
  for (const std::string& entry : temporaries(target)) {
    if (fs::path(entry).filename().string().rfind(".kvn-kept-", 0) == 0) kept.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(message.find(kept[0]), std::string::npos) << message;
  EXPECT_NE(kept[0].find("a.txt"), std::string::npos) << "a kept file carries the name of the file it keeps";
  EXPECT_EQ(readFile(kept[0]), "old a");
  EXPECT_EQ(readFile(target / "a.txt"), "one a") << "what could not be put back stays as the copy left it";
  EXPECT_EQ(readFile(target / "docs/c.txt"), "old c");
  EXPECT_FALSE(fs::exists(target / "b.txt"));

  // The journal stays for the next run, which puts the old content back before it copies.
  std::vector<std::string> notes;
  transaction::CopyOptions options;
  options.onNote = [&](const std::string& line) { notes.push_back(line); };
  ASSERT_TRUE(copy(platform::systemFileSystem(), two, target.string(), options).ok());
  EXPECT_EQ(notes, std::vector<std::string>{"an interrupted deployment into " + target.string() + " was rolled back"});
  EXPECT_EQ(picture(), after(before, two));
  EXPECT_EQ(temporaries(target), std::vector<std::string>{});
}

// An undo refused across a wide tree says the first few entries it could not remove and how many
// more, not every one: the message goes to standard error and into a dialog.
TEST_F(Concurrency, AnUndoRefusedAcrossAWideTreeNamesTheFirstFewAndCountsTheRest) {
  const fs::path many = temp / "many";
  const fs::path wide = temp / "wide";
  const int count = 36;
  std::vector<std::string> names;
  for (int at = 0; at < count; ++at) {
    names.push_back("f" + std::string(at < 10 ? "0" : "") + std::to_string(at) + ".txt");
    writeFile(many / names.back(), "new " + names.back());
  }
  fs::create_directories(wide);
  FaultyFileSystem files;
  files.fail(Step::Flush, 2);  // everything placed: each new file is to go again
  files.refuseRemovals();
  const base::Error result = copy(files, many, wide.string());

  // Undone newest first: the last file placed is named first.
  std::string wanted = "step " + std::to_string(static_cast<int>(Step::Flush)) + " " + wide.string() +
                       ": failed by the test; the target could not be put back as it was: ";
  for (int at = count - 1; at >= count - 10; --at) {
    const std::string path = (wide / names[static_cast<std::size_t>(at)]).string();
    wanted += path + " stayed (remove " + path + ": refused by the test); ";
  }
  wanted += "and " + std::to_string(count - 10) + " more";
  EXPECT_EQ(result.message(), wanted);
  // Nothing the undo could not remove is forgotten: the journal still names every entry.
  const std::vector<std::string> left = temporaries(wide);
  ASSERT_EQ(left.size(), 1u);
  for (const std::string& name : names) EXPECT_NE(readFile(left[0]).find(" " + name + "\n"), std::string::npos) << name;
}

// Only what a journal or the run itself names is ever removed: a payload file whose name looks like a
// temporary is deployed and stays, and so does an entry of that form that nobody's journal names.
TEST_F(Concurrency, NamesLikeTheToolsOwnAreLeftAlone) {
  writeFile(one / ".kvn-tmp-notes", "the payload's own");
  writeFile(target / ".kvn-tmp-999999-0", "not named by any journal");
  writeFile(target / ".kvn-journal-999999-0", "not a journal of this tool");
  ASSERT_TRUE(copy(platform::systemFileSystem(), one, target.string()).ok());
  ASSERT_TRUE(copy(platform::systemFileSystem(), one, target.string()).ok());
  Picture wanted = after(before, one);
  wanted[".kvn-tmp-999999-0"] = "not named by any journal";
  wanted[".kvn-journal-999999-0"] = "not a journal of this tool";
  EXPECT_EQ(picture(), wanted);
}

// Where the file system keeps no locks the run says so once and goes on, and it touches nothing of a
// run that may still be alive: not its journal, not the temporaries its journal names.
TEST_F(Concurrency, WithoutLocksTheRunSaysSoAndLeavesALiveRunsEntriesAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "the live run here is the test's parent process, which the test cannot name on Windows";
#else
  // The live run is the test's parent process (this process's own journals are its own runs').
  const std::string number = std::to_string(::getppid());
  const std::string journal = ".kvn-journal-" + number + "-0";
  const std::string staged = ".kvn-tmp-" + number + "-1";
  writeFile(target / journal, "kvn-journal-1 " + number + " 0\nF 0 0 0 0\nT 0 " + staged + "\n");
  writeFile(target / staged, "being staged by a live run");
  FaultyFileSystem files;
  files.refuseLocks();
  std::vector<std::string> notes;
  transaction::CopyOptions options;
  options.onNote = [&](const std::string& line) { notes.push_back(line); };
  ASSERT_TRUE(copy(files, one, target.string(), options).ok());
  EXPECT_EQ(notes, std::vector<std::string>{"the file system of " + target.string() +
                                            " keeps no locks; the deployment runs without a lock"});
  EXPECT_EQ(readFile(target / staged), "being staged by a live run");
  EXPECT_TRUE(fs::exists(target / journal));
  Picture wanted = after(before, one);
  wanted[journal] = readFile(target / journal);
  wanted[staged] = "being staged by a live run";
  EXPECT_EQ(picture(), wanted);
#endif
}

// A dead run's journal in a folder above the target (a run into a missing target keeps it there) is
// settled only under an exclusive lock of that folder: while another run holds the folder shared,
// deploying beside the target, the run that found the journal waits, and touches nothing until then.
TEST_F(Concurrency, AJournalAboveTheTargetIsSettledOnlyUnderAnExclusiveLockOfItsFolder) {
  const fs::path site = temp / "site";
  const fs::path beside = site / "beside";
  const fs::path fresh = site / "fresh";
  fs::create_directories(beside);
  // What a run into the then missing `fresh` left when it died after placing it, before it ended.
  const std::string journal = ".kvn-journal-1-0";
  const std::string journalText = "kvn-journal-1 1 0\nF 0 0 0 0\nN 0 fresh\n";
  writeFile(fresh / "half.txt", "the dead run's");

  FaultyFileSystem files;
  files.onlyThisThread();
  std::optional<base::Error> second;
  std::vector<std::string> notes;
  std::atomic<bool> waitedForSite{false};
  WaitingSeen secondStands;  // waiting, or (when it wrongly did not wait) done
  std::thread secondRun;
  files.before(Step::Flush, 1, [&] {
    // The first holds `site` shared now, its look for dead runs done: the journal appears.
    writeFile(site / journal, journalText);
    secondRun = std::thread([&] {
      transaction::CopyOptions options = waitingAtMost(std::chrono::seconds(60));
      options.onProgress = [&](const transaction::CopyProgress& progress) {
        if (progress.waitingFor.empty()) return;
        waitedForSite = progress.waitingFor == site.string();
        secondStands.set();
      };
      options.onNote = [&](const std::string& line) { notes.push_back(line); };
      second = copy(platform::systemFileSystem(), two, fresh.string(), options);
      secondStands.set();
    });
    ASSERT_TRUE(secondStands.await());
    EXPECT_TRUE(waitedForSite) << "the journal was settled under a shared lock";
    EXPECT_EQ(readFile(site / journal), journalText);
    EXPECT_EQ(readFile(fresh / "half.txt"), "the dead run's");
  });
  const base::Error first = copy(files, one, beside.string());
  if (secondRun.joinable()) secondRun.join();

  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(second.has_value()) << "the second run never started: the step was not reached";
  ASSERT_TRUE(second->ok()) << second->message();
  EXPECT_EQ(notes, std::vector<std::string>{"an interrupted deployment into " + site.string() + " was rolled back"});
  EXPECT_EQ(picture(fresh), after({}, two));
  EXPECT_EQ(picture(beside), after({}, one));
  EXPECT_EQ(temporaries(site), std::vector<std::string>{});
}

// A payload file that changes length while it is copied (rewritten by an installer, say) fails the
// copy rather than leave a short or cut-off file reported as done.
TEST_F(Concurrency, APayloadFileThatChangesLengthWhileCopiedFailsTheCopy) {
  struct Change {
    const char* name;
    std::string was;
    std::string content;
  };
  const Change changes[] = {
      {"shorter", "one b", "one"}, {"longer", "one b", "one b, and then some more"}, {"grown from empty", "", "grown"}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    writeFile(one / "b.txt", change.was);
    FaultyFileSystem files;
    // "b.txt" is opened with its length taken; it changes before its bytes are copied.
    bool changed = false;
    files.before(Step::CopyContent, 2, [&] {
      writeFile(one / "b.txt", change.content);
      changed = readFile(one / "b.txt") == change.content;
    });
    const base::Error result = copy(files, one, target.string());
    if (!changed) GTEST_SKIP() << "this system keeps others from writing a file while the copy reads it";
    EXPECT_EQ(result.message(), "copy " + (one / "b.txt").string() + ": the file changed while it was copied");
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(temporaries(target), std::vector<std::string>{});
    writeFile(one / "b.txt", "one b");
  }
}

// A destination another program holds open (a loaded driver) cannot be written. When it already holds
// exactly the payload's bytes it is left as it stands and the copy goes on; otherwise the copy fails
// all or nothing, naming the file.
TEST_F(Concurrency, AHeldDestinationIsLeftOnlyWhenItAlreadyHoldsThePayloadsBytes) {
  struct Held {
    const char* name;
    std::string content;  // of the held "a.txt"; the payload's is "one a"
    bool deploys;
  };
  const Held cases[] = {
      {"identical", "one a", true},
      {"different", "an older driver", false},
      {"same size, other bytes", "one A", false},
      {"empty", "", false},
  };
  for (const Held& held : cases) {
    SCOPED_TRACE(held.name);
    fs::remove_all(target);
    SetUp();
    writeFile(target / "a.txt", held.content);
    before = picture();
    FaultyFileSystem files;
    files.fail(Step::OpenForWriting, 1, platform::Cause::InUse);  // "a.txt", the first destination
    const base::Error result = copy(files, one, target.string());
    if (held.deploys) {
      ASSERT_TRUE(result.ok()) << result.message();
      EXPECT_EQ(picture(), after(before, one));
    } else {
      ASSERT_TRUE(result.failed());
      EXPECT_NE(result.message().find((target / "a.txt").string()), std::string::npos) << result.message();
      EXPECT_EQ(picture(), before);
    }
    EXPECT_EQ(temporaries(target), std::vector<std::string>{});
  }
}

}  // namespace
