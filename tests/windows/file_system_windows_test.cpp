// The Windows file-system steps on their own, under Wine in the cross build (and on Windows): folders
// held so they cannot move, entries reached only through them, the walk of a whole path, the folder
// locks between threads and processes, and the identity of processes.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process_windows.h"
#include "platform/file_system.h"
#include "platform/wide_text_windows.h"
#include "temp_folder_windows.h"

namespace {

using kvn_test::ChildProcess;
using kvn_test::TempFolder;
using platform::Cause;
using platform::FileKind;
using platform::FileSystem;
using platform::Folder;
using platform::LockKind;
using platform::Replace;
using platform::Walked;

FileSystem& files() { return platform::systemFileSystem(); }

std::wstring wide(const std::string& path) { return platform::windows::toWidePath(path); }

// A path walked and held for the length of a test; its folders closed at the end.
class HeldPath {
 public:
  explicit HeldPath(const std::string& path) : walked(files().openPath(path)) {}
  ~HeldPath() { release(); }
  HeldPath(const HeldPath&) = delete;
  HeldPath& operator=(const HeldPath&) = delete;
  bool ok() const { return walked.error.ok() && !walked.folders.empty(); }
  Folder& last() { return walked.folders.back(); }
  void release() {
    for (Folder& folder : walked.folders) files().closeFolder(folder);
    walked.folders.clear();
  }

  Walked walked;
};

// Every failure names the operation and the path, then carries the system's own text.
void expectSystemText(const base::Error& error, const std::string& operation, const std::string& path) {
  ASSERT_TRUE(error.failed());
  const std::string lead = operation + " " + path + ": ";
  EXPECT_EQ(error.message().rfind(lead, 0), 0u) << error.message();
  EXPECT_GT(error.message().size(), lead.size()) << "no system message: " << error.message();
}

void writeThrough(const Folder& folder, const std::string& name, const std::string& content) {
  const platform::Opened made = files().createFile(folder, name, 0644);
  ASSERT_TRUE(made.error.ok()) << made.error.message();
  EXPECT_TRUE(files().write(made.handle, name, content).ok());
  EXPECT_TRUE(files().written(made.handle, name, 0).ok());
  EXPECT_TRUE(files().close(made.handle, name).ok());
}

// While a run holds a folder, nobody can rename or remove it, so a step cannot land anywhere else;
// once it is given back, it can.
TEST(WindowsHeldFolder, CannotBeRenamedOrRemovedWhileHeldAndStepsLandInIt) {
  TempFolder temp;
  temp.makeFolder("target");
  HeldPath held(temp.at("target"));
  ASSERT_TRUE(held.ok()) << held.walked.error.message();
  EXPECT_FALSE(MoveFileExW(wide(temp.at("target")).c_str(), wide(temp.at("moved")).c_str(), 0));
  EXPECT_FALSE(RemoveDirectoryW(wide(temp.at("target")).c_str()));
  writeThrough(held.last(), "kvn_my.dll", "driver");
  const platform::Outcome made = files().makeFolder(held.last(), "docs", 0755);
  EXPECT_TRUE(made.ok()) << made.error.message();
  EXPECT_EQ(temp.readFile("target\\kvn_my.dll"), "driver");
  EXPECT_EQ(temp.countEntries("target"), 2);

  held.release();
  EXPECT_TRUE(MoveFileExW(wide(temp.at("target")).c_str(), wide(temp.at("moved")).c_str(), 0));
}

// The walk: each element opened from the one before, what is missing told apart from what stands.
TEST(WindowsHeldFolder, APathIsWalkedElementByElement) {
  TempFolder temp;
  temp.makeFolder("app");
  temp.makeFolder("app\\sub");
  temp.writeFile("app\\kvn_my.ini", "x");
  std::string slashed = temp.at("app/sub/");
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  struct Row {
    std::string path;
    std::string last;  // the shown path of the deepest folder that exists
    std::vector<std::string> missing;
    std::string leaf;
    Cause cause;  // Cause::Other: the walk succeeds
  } rows[] = {
      {temp.at("app"), temp.at("app"), {}, {}, Cause::Other},
      {slashed, temp.at("app\\sub"), {}, {}, Cause::Other},
      {temp.at("app\\..\\app\\.\\sub"), temp.at("app\\sub"), {}, {}, Cause::Other},
      {"\\\\?\\" + temp.at("app\\sub"), "\\\\?\\" + temp.at("app\\sub"), {}, {}, Cause::Other},
      {temp.at("app\\new\\deeper"), temp.at("app"), {"new", "deeper"}, {}, Cause::Other},
      {temp.at("app\\kvn_my.ini"), temp.at("app"), {}, "kvn_my.ini", Cause::Other},
      {temp.at("app\\kvn_my.ini\\below"), {}, {}, {}, Cause::NotFolder},
      {temp.at("app\\new\\..\\sub"), {}, {}, {}, Cause::Missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    HeldPath held(row.path);
    if (row.cause != Cause::Other) {
      EXPECT_TRUE(held.walked.error.failed());
      EXPECT_EQ(held.walked.cause, row.cause) << held.walked.error.message();
      EXPECT_TRUE(held.walked.folders.empty());
      continue;
    }
    ASSERT_TRUE(held.ok()) << held.walked.error.message();
    EXPECT_EQ(held.last().path, row.last);
    EXPECT_EQ(held.walked.missing, row.missing);
    EXPECT_EQ(held.walked.leaf, row.leaf);
    std::string backslashed = row.path;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    EXPECT_EQ(backslashed.rfind(held.walked.folders.front().path, 0), 0u) << "the walk starts at the path's top";
    EXPECT_GT(held.walked.folders.size(), 4u) << "a folder for each element";
    const platform::StatusResult status = files().statusOf(held.last().handle, held.last().path);
    ASSERT_TRUE(status.error.ok()) << status.error.message();
    EXPECT_EQ(status.status.kind, FileKind::Folder);
    EXPECT_TRUE(status.status.identity == held.last().identity);
  }
}

// Entries are looked at, listed, made, renamed and removed through the held folders.
TEST(WindowsHeldFolder, EntriesAreReachedThroughTheirFolder) {
  TempFolder temp;
  temp.makeFolder("a");
  temp.makeFolder("b");
  temp.makeFolder("a\\tree");
  temp.makeFolder("a\\tree\\inner");
  temp.writeFile("a\\tree\\inner\\locked.txt", "x");
  temp.setReadOnly("a\\tree\\inner\\locked.txt", true);
  temp.writeFile("a\\file", "content");
  temp.writeFile("b\\old", "old");
  temp.setReadOnly("b\\old", true);
  HeldPath a(temp.at("a"));
  HeldPath b(temp.at("b"));
  ASSERT_TRUE(a.ok() && b.ok());

  const platform::StatusResult file = files().status(a.last(), "file");
  ASSERT_TRUE(file.error.ok()) << file.error.message();
  EXPECT_EQ(file.status.kind, FileKind::Regular);
  EXPECT_EQ(file.status.size, 7u);
  EXPECT_TRUE(file.status.identity.known);
  const platform::StatusResult absent = files().status(a.last(), "absent");
  EXPECT_TRUE(absent.missing);
  expectSystemText(absent.error, "stat", temp.at("a\\absent"));
  const platform::ListResult listing = files().list(a.last());
  ASSERT_TRUE(listing.error.ok()) << listing.error.message();
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "file");
  EXPECT_EQ(listing.entries[1].kind, FileKind::Folder);

  // Between two held folders; never over an entry that stands there unless told to, and then also
  // over a read-only one.
  writeThrough(a.last(), "new", "new");
  const platform::Outcome refused = files().rename(a.last(), "new", b.last(), "old", Replace::No);
  EXPECT_EQ(refused.cause, Cause::Exists) << refused.error.message();
  const platform::Outcome moved = files().rename(a.last(), "new", b.last(), "old", Replace::Yes);
  ASSERT_TRUE(moved.ok()) << moved.error.message();
  EXPECT_EQ(temp.readFile("b\\old"), "new");
  EXPECT_EQ(temp.countEntries("a"), 2);
  // A read-only file put back over a read-only one, as an old file kept aside goes back over the
  // read-only copy that took its place: its own mark stays.
  temp.setReadOnly("b\\old", true);
  writeThrough(a.last(), "kept", "old content");
  temp.setReadOnly("a\\kept", true);
  const platform::Outcome back = files().rename(a.last(), "kept", b.last(), "old", Replace::Yes);
  ASSERT_TRUE(back.ok()) << back.error.message();
  EXPECT_EQ(temp.readFile("b\\old"), "old content");
  EXPECT_TRUE(temp.isReadOnly("b\\old"));

  // A folder with a read-only file in it goes whole; an empty one only when it is empty.
  EXPECT_EQ(files().removeFolder(a.last(), "tree").cause, Cause::Exists);
  const platform::Outcome removed = files().removeTree(a.last(), "tree");
  EXPECT_TRUE(removed.ok()) << removed.error.message();
  EXPECT_TRUE(files().status(a.last(), "tree").missing);
  EXPECT_TRUE(files().remove(a.last(), "file").ok());
  EXPECT_EQ(temp.countEntries("a"), 0);
  expectSystemText(files().remove(a.last(), "file").error, "unlink", temp.at("a\\file"));
}

// A file held open elsewhere: the failure says it is in use, and a read-only mark taken off for the
// change is back on.
TEST(WindowsHeldFolder, AFailedRemoveOrReplaceKeepsTheReadOnlyMark) {
  TempFolder temp;
  temp.writeFile("file", "kept");
  temp.writeFile("other", "new");
  temp.setReadOnly("file", true);
  HANDLE holder = CreateFileW(wide(temp.at("file")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  HeldPath held(temp.path());
  ASSERT_TRUE(held.ok());
  const std::string inUse = temp.at("file") + ": the file is in use by another program";
  const platform::Outcome removed = files().remove(held.last(), "file");
  EXPECT_EQ(removed.cause, Cause::InUse);
  EXPECT_EQ(removed.error.message().rfind("unlink " + inUse, 0), 0u) << removed.error.message();
  EXPECT_TRUE(temp.isReadOnly("file"));
  const platform::Outcome replaced = files().rename(held.last(), "other", held.last(), "file", Replace::Yes);
  EXPECT_EQ(replaced.cause, Cause::InUse);
  EXPECT_EQ(replaced.error.message().rfind("rename " + inUse, 0), 0u) << replaced.error.message();
  EXPECT_TRUE(temp.isReadOnly("file"));
  CloseHandle(holder);
  EXPECT_EQ(temp.readFile("file"), "kept");
}

// Locks of one folder, whatever the spelling of its path, in one process: an exclusive lock excludes
// every other, a shared one only exclusive ones; given back, the folder takes any again.
TEST(WindowsFolderLocks, SharedAndExclusiveExcludeAsTheyShouldInOneProcess) {
  TempFolder temp;
  temp.makeFolder("target");
  std::string otherSpelling = temp.at("TARGET") + "\\";
  for (char& c : otherSpelling) c = c == '\\' ? '/' : c;
  struct Row {
    LockKind first;
    LockKind second;
    bool busy;
  } rows[] = {
      {LockKind::Shared, LockKind::Shared, false},
      {LockKind::Shared, LockKind::Exclusive, true},
      {LockKind::Exclusive, LockKind::Shared, true},
      {LockKind::Exclusive, LockKind::Exclusive, true},
  };
  HeldPath one(temp.at("target"));
  HeldPath two(otherSpelling);
  ASSERT_TRUE(one.ok() && two.ok()) << two.walked.error.message();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.first)) + "," + std::to_string(static_cast<int>(row.second)));
    const platform::FolderLock first = files().lock(one.last(), row.first);
    ASSERT_TRUE(first.error.ok() && !first.busy) << first.error.message();
    const platform::FolderLock second = files().lock(two.last(), row.second);
    EXPECT_TRUE(second.error.ok()) << second.error.message();
    EXPECT_EQ(second.busy, row.busy);
    if (!second.busy) files().unlock(second.handle);
    files().unlock(first.handle);
    const platform::FolderLock again = files().lock(two.last(), LockKind::Exclusive);
    EXPECT_FALSE(again.busy) << "a lock given back still excludes";
    files().unlock(again.handle);
  }
  // Taken on one thread, given back on another.
  platform::FolderLock taken = files().lock(one.last(), LockKind::Exclusive);
  ASSERT_FALSE(taken.busy);
  HANDLE giver = CreateThread(
      nullptr, 0, [](void* lock) -> DWORD {
        files().unlock(*static_cast<platform::Handle*>(lock));
        return 0;
      },
      &taken.handle, 0, nullptr);
  WaitForSingleObject(giver, INFINITE);
  CloseHandle(giver);
  const platform::FolderLock after = files().lock(two.last(), LockKind::Exclusive);
  EXPECT_FALSE(after.busy) << "a lock given back on another thread still excludes";
  files().unlock(after.handle);
}

// Between processes the same, and a lock is given back when its process ends, however it ends.
TEST(WindowsFolderLocks, ExcludeOtherProcessesAndEndWithTheirProcess) {
  TempFolder temp;
  temp.makeFolder("target");
  HeldPath held(temp.at("target"));
  ASSERT_TRUE(held.ok());
  const std::string helper = kvn_test::testProgramFolder() + "\\hold_file.exe";
  {
    ChildProcess holder(helper, {temp.at("target"), "shared"});
    ASSERT_TRUE(holder.await("held ")) << holder.output;
    const platform::FolderLock shared = files().lock(held.last(), LockKind::Shared);
    EXPECT_FALSE(shared.busy);
    files().unlock(shared.handle);
    EXPECT_TRUE(files().lock(held.last(), LockKind::Exclusive).busy);
    holder.type("\n");
    EXPECT_EQ(holder.wait(), 0u) << holder.output;
  }
  ChildProcess holder(helper, {temp.at("target"), "exclusive"});
  ASSERT_TRUE(holder.await("held ")) << holder.output;
  EXPECT_TRUE(files().lock(held.last(), LockKind::Shared).busy);
  holder.kill();
  const platform::FolderLock mine = files().lock(held.last(), LockKind::Exclusive);
  EXPECT_TRUE(mine.error.ok() && !mine.busy) << "the lock of a killed process is still held";
  ChildProcess refused(helper, {temp.at("target"), "shared"});
  EXPECT_TRUE(refused.await("busy")) << refused.output;
  EXPECT_EQ(refused.wait(), 1u);
  files().unlock(mine.handle);
  ASSERT_TRUE(files().flush({}, temp.path()).ok());
}

// What a flush is anchored on: the locks taken before the writes.
TEST(WindowsFolderLocks, AFlushThroughTheLocksSucceeds) {
  TempFolder temp;
  HeldPath held(temp.path());
  ASSERT_TRUE(held.ok());
  const platform::FolderLock lock = files().lock(held.last(), LockKind::Exclusive);
  ASSERT_TRUE(lock.error.ok() && !lock.busy);
  writeThrough(held.last(), "kvn_my.dll", "driver");
  EXPECT_TRUE(files().flush({lock.handle}, temp.path()).ok());
  files().unlock(lock.handle);
}

// A process is told apart from a later one that gets its number: by when it started.
TEST(WindowsProcessIdentity, AliveOnlyWhileThatVeryProcessRuns) {
  const platform::ProcessIdentity me = files().processIdentity();
  EXPECT_EQ(me.number, GetCurrentProcessId());
  EXPECT_NE(me.started, 0u);
  EXPECT_TRUE(files().processAlive(me));
  EXPECT_FALSE(files().processAlive({me.number, me.started + 1}));

  TempFolder temp;
  temp.writeFile("file", "x");
  ChildProcess child(kvn_test::testProgramFolder() + "\\hold_file.exe", {temp.at("file"), "all"});
  ASSERT_TRUE(child.await("held ")) << child.output;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.id());
  ASSERT_NE(process, nullptr);
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
  const platform::ProcessIdentity identity{child.id(),
                                           (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime};
  EXPECT_TRUE(files().processAlive(identity));
  child.type("\n");
  EXPECT_EQ(child.wait(), 0u);
  // Ended, even while a handle of it is still open here.
  EXPECT_FALSE(files().processAlive(identity));
  CloseHandle(process);
}

// A link is made with its text and read back; where the system makes links, the walk follows one.
TEST(WindowsLinks, AreMadeWithTheirTextAndFollowedByTheWalk) {
  TempFolder temp;
  temp.makeFolder("real");
  temp.writeFile("real\\kvn_my.ini", "x");
  HeldPath held(temp.path());
  ASSERT_TRUE(held.ok());
  if (!kvn_test::symbolicLinksWork()) {
    // Then making one must fail rather than pretend: a link missing from a copy is a failure.
    EXPECT_TRUE(files().makeLink("real", held.last(), "link").failed());
    GTEST_SKIP() << "this system cannot make symbolic links for this user";
  }
  ASSERT_TRUE(files().makeLink("real", held.last(), "link").ok());
  const platform::LinkText text = files().readLink(held.last(), "link");
  ASSERT_TRUE(text.error.ok()) << text.error.message();
  EXPECT_EQ(text.text, "real");
  EXPECT_EQ(files().status(held.last(), "link").status.kind, FileKind::Symlink);
  const platform::FolderOpened notFollowed = files().openFolder(held.last(), "link");
  EXPECT_EQ(notFollowed.cause, Cause::NotFolder);

  HeldPath through(temp.at("link\\kvn_my.ini"));
  ASSERT_TRUE(through.ok()) << through.walked.error.message();
  EXPECT_EQ(through.last().path, temp.at("link"));
  EXPECT_EQ(through.walked.leaf, "kvn_my.ini");
  const platform::StatusResult real = files().status(held.last(), "real");
  EXPECT_TRUE(through.last().identity == real.status.identity);
  // Removing the link leaves what it names.
  EXPECT_TRUE(files().removeTree(held.last(), "link").ok());
  EXPECT_EQ(temp.readFile("real\\kvn_my.ini"), "x");
}

}  // namespace
