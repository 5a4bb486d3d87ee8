// The Windows side of the platform layer, run under Wine in the cross build (and on Windows).

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "child_process_windows.h"
#include "file_number_windows.h"
#include "platform/executable_path.h"
#include "platform/file_in_use_windows.h"
#include "platform/file_system.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/system_error_windows.h"
#include "platform/text_file.h"
#include "platform/wide_text_windows.h"
#include "support/faulty_file_system.h"
#include "temp_folder_windows.h"
#include "transaction/tree_copy.h"

namespace {

using kvn_test::TempFolder;
using kvn_test::fileNumber;
using platform::FileKind;
using platform::FollowLinks;

// Every failure names the operation and the path, then carries the system's own text.
void expectSystemText(const base::Error& error, const std::string& operation, const std::string& path) {
  ASSERT_TRUE(error.failed());
  const std::string lead = operation + " " + path + ": ";
  EXPECT_EQ(error.message().rfind(lead, 0), 0u) << error.message();
  EXPECT_GT(error.message().size(), lead.size()) << "no system message: " << error.message();
  EXPECT_NE(error.message().back(), '\n');
}

// A file held open elsewhere: the failure names the file and says it is in use by another program,
// then (where the system's Restart Manager can tell) by which: here this test program itself.
void expectInUse(const base::Error& error, const std::string& operation, const std::string& path) {
  ASSERT_TRUE(error.failed());
  const std::string said = operation + " " + path + ": the file is in use by another program";
  const std::string named = said + ": platform_windows_tests.exe (process " + std::to_string(GetCurrentProcessId()) + ")";
  EXPECT_TRUE(error.message() == said || error.message() == named) << error.message();
}

TEST(WindowsSystemErrors, MissingMeansFileFolderDriveOrNetworkPath) {
  struct Row {
    unsigned long code;
    bool missing;
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, true}, {ERROR_PATH_NOT_FOUND, true}, {ERROR_BAD_NETPATH, true},
      {ERROR_BAD_NET_NAME, true},   {ERROR_INVALID_DRIVE, true},  {ERROR_ACCESS_DENIED, false},
      {ERROR_SHARING_VIOLATION, false}, {ERROR_INVALID_NAME, false},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::windows::isMissingError(row.code), row.missing) << "code " << row.code;
  expectSystemText(platform::windows::systemError("open", "C:\\x", ERROR_FILE_NOT_FOUND), "open", "C:\\x");
}

TEST(WindowsFileStatus, TellsMissingFromOtherFailures) {
  TempFolder folder;
  folder.writeFile("file", "x");
  struct Row {
    std::string path;
    bool failed;
    bool missing;
  } rows[] = {
      {"", true, true},
      {folder.at("absent"), true, true},                // missing file
      {folder.at("absent\\deeper\\still"), true, true},  // missing path
      {folder.at("file\\below"), true, true},           // a file used as a folder
      {folder.at("bad<name"), true, false},             // not missing: an invalid name
      {folder.at("file"), false, false},
  };
  for (const Row& row : rows) {
    const platform::StatusResult result = platform::queryStatus(row.path, FollowLinks::Yes);
    EXPECT_EQ(result.error.failed(), row.failed) << row.path;
    EXPECT_EQ(result.missing, row.missing) << row.path;
  }
  expectSystemText(platform::queryStatus(folder.at("absent"), FollowLinks::No).error, "stat", folder.at("absent"));
}

TEST(WindowsFileStatus, KindsAndTheReadOnlyAttributeAsBits) {
  TempFolder folder;
  folder.makeFolder("app");
  folder.writeFile("plain", "x");
  folder.writeFile("locked", "x");
  folder.setReadOnly("locked", true);

  std::string slashed = folder.at("app") + "/";
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const platform::StatusResult app = platform::queryStatus(slashed, FollowLinks::Yes);
  ASSERT_TRUE(app.error.ok()) << app.error.message();
  EXPECT_EQ(app.status.kind, FileKind::Folder);
  EXPECT_EQ(app.status.permissions, 0777u);

  const platform::StatusResult plain = platform::queryStatus(folder.at("plain"), FollowLinks::No);
  EXPECT_EQ(plain.status.kind, FileKind::Regular);
  EXPECT_EQ(plain.status.permissions, 0777u);
  const platform::StatusResult locked = platform::queryStatus(folder.at("locked"), FollowLinks::No);
  EXPECT_EQ(locked.status.kind, FileKind::Regular);
  EXPECT_EQ(locked.status.permissions, 0555u);
}

TEST(WindowsFolderListing, SortsByUtf8BytesAndReportsKinds) {
  TempFolder folder;
  // Windows names are case-blind, so no two differ only in case; byte order still puts capitals first.
  for (const char* name : {"c", "\xC3\xA9", "a", "Z", "\xC3\xA4"}) folder.writeFile(name, "");
  folder.makeFolder("B");
  folder.makeFolder("empty");

  const platform::ListResult listing = platform::listFolder(folder.path());
  ASSERT_TRUE(listing.error.ok()) << listing.error.message();
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "Z", "a", "c", "empty", "\xC3\xA4", "\xC3\xA9"}));
  EXPECT_EQ(listing.entries[0].kind, FileKind::Folder);
  EXPECT_EQ(listing.entries[1].kind, FileKind::Regular);

  const platform::ListResult empty = platform::listFolder(folder.at("empty") + "\\");
  EXPECT_TRUE(empty.error.ok()) << empty.error.message();
  EXPECT_TRUE(empty.entries.empty());

  const platform::ListResult missing = platform::listFolder(folder.at("absent"));
  expectSystemText(missing.error, "open", folder.at("absent"));
  EXPECT_TRUE(missing.entries.empty());
}

TEST(WindowsFolderListing, ProbesDriveRootsInLetterOrder) {
  const std::vector<platform::RootEntry> roots = platform::probeRoots();
  ASSERT_FALSE(roots.empty());
  bool sawC = false;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const auto& root = roots[i];
    ASSERT_EQ(root.text.size(), 1u);
    EXPECT_EQ(root.path, root.text + ":\\");
    if (i > 0) {
      EXPECT_LT(roots[i - 1].text, root.text);
    }
    sawC = sawC || root.text == "C";
  }
  EXPECT_TRUE(sawC) << "the system drive was not found";

  TempFolder folder;
  EXPECT_TRUE(platform::canOpenFolder(folder.path()));
  EXPECT_FALSE(platform::canOpenFolder(folder.at("absent")));
}

TEST(WindowsTextFile, AppendsBytesUnchangedAndReadsThemBack) {
  TempFolder folder;
  const std::string log = folder.at("kvn_deployment.log");
  ASSERT_TRUE(platform::appendToFile(log, "Jan  2 15:04:05\n first\n").ok());
  ASSERT_TRUE(platform::appendToFile(log, "second \xE2\x9C\x93\r\n").ok());
  EXPECT_FALSE(folder.isReadOnly("kvn_deployment.log"));

  const platform::ReadResult read = platform::readWholeFile(log);
  ASSERT_TRUE(read.error.ok()) << read.error.message();
  EXPECT_EQ(read.content, "Jan  2 15:04:05\n first\nsecond \xE2\x9C\x93\r\n");

  expectSystemText(platform::appendToFile(folder.at("absent\\x.log"), "x"), "open", folder.at("absent\\x.log"));
  expectSystemText(platform::readWholeFile(folder.at("absent.log")).error, "open", folder.at("absent.log"));
}

// An entry that stops part-way on a full disk must not stay as a half entry with the next one glued
// onto it. Needs a small drive of its own, named by KVN_SMALL_DRIVE (tests/windows/run.sh maps one to
// a small file system when it runs as root).
TEST(WindowsTextFile, AnEntryCutShortByAFullDiskIsRemoved) {
  const char* drive = std::getenv("KVN_SMALL_DRIVE");
  if (drive == nullptr || *drive == '\0') GTEST_SKIP() << "no small drive mapped (KVN_SMALL_DRIVE)";
  const std::string log = std::string(drive) + "\\kvn_deployment.log";
  const std::string filler = std::string(drive) + "\\filler";
  ASSERT_TRUE(platform::appendToFile(log, "first\n").ok());
  HANDLE fill = CreateFileW(platform::windows::toWide(filler).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(fill, INVALID_HANDLE_VALUE);
  const std::string page(4096, 'f');
  DWORD written = 0;
  while (WriteFile(fill, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) && written == page.size()) {
  }
  CloseHandle(fill);

  const std::string entry = "Dec 17 04:00:00\n NEW DEPLOY -- " + std::string(6000, 'x') + "\n";
  const base::Error failed = platform::appendToFile(log, entry);
  ASSERT_TRUE(DeleteFileW(platform::windows::toWide(filler).c_str()));
  ASSERT_TRUE(failed.failed()) << "the whole entry was written: the drive had too much room";
  EXPECT_NE(failed.message().find(log), std::string::npos) << failed.message();
  EXPECT_EQ(platform::readWholeFile(log).content, "first\n");
  ASSERT_TRUE(platform::appendToFile(log, "second\n").ok());
  EXPECT_EQ(platform::readWholeFile(log).content, "first\nsecond\n");
}

TEST(WindowsTreeCopy, ReplacesContentAndCarriesTheReadOnlyAttribute) {
  TempFolder folder;
  folder.makeFolder("payload");
  folder.makeFolder("payload\\sub");
  folder.makeFolder("target");
  folder.writeFile("payload\\payload.dll", "new content");
  folder.writeFile("payload\\locked.ini", "settings");
  folder.setReadOnly("payload\\locked.ini", true);
  folder.writeFile("payload\\sub\\inner.txt", "inner");
  folder.setReadOnly("payload\\sub", true);
  folder.writeFile("target\\payload.dll", "old content that was longer");

  const base::Error copied = transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target"));
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(folder.readFile("target\\payload.dll"), "new content");
  EXPECT_FALSE(folder.isReadOnly("target\\payload.dll"));
  EXPECT_EQ(folder.readFile("target\\locked.ini"), "settings");
  EXPECT_TRUE(folder.isReadOnly("target\\locked.ini"));
  EXPECT_EQ(folder.readFile("target\\sub\\inner.txt"), "inner");  // filled before it became read-only
  // Wine keeps no read-only attribute on folders; where the system does, the copy carries it.
  EXPECT_EQ(folder.isReadOnly("target\\sub"), folder.isReadOnly("payload\\sub"));
  EXPECT_EQ(folder.countEntries("target"), 3) << "a temporary file was left behind";

  expectSystemText(transaction::copyTree(platform::systemFileSystem(), folder.at("absent"), folder.at("target")), "stat", folder.at("absent"));
}

TEST(WindowsTreeCopy, AFailureLeavesTheTargetAsItWas) {
  TempFolder folder;
  folder.makeFolder("payload");
  folder.makeFolder("payload\\new");
  folder.makeFolder("target");
  folder.writeFile("payload\\a.dll", "new a");
  folder.writeFile("payload\\busy.dll", "new busy");
  folder.writeFile("payload\\new\\n.txt", "new");
  folder.writeFile("target\\a.dll", "old a");
  folder.writeFile("target\\busy.dll", "old busy");

  // A file another program holds open without sharing: refused, and "a.dll" stays as it was.
  HANDLE held = CreateFileW(platform::windows::toWidePath(folder.at("target\\busy.dll")).c_str(), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  expectInUse(transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target")), "open",
              folder.at("target\\busy.dll"));
  CloseHandle(held);
  EXPECT_EQ(folder.readFile("target\\a.dll"), "old a");
  EXPECT_EQ(folder.readFile("target\\busy.dll"), "old busy");
  EXPECT_EQ(folder.countEntries("target"), 2) << "a temporary file or a new folder was left behind";

  // A folder where a file should go is refused before anything changes.
  folder.makeFolder("target\\new");
  folder.makeFolder("target\\new\\n.txt");
  expectSystemText(transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target")), "open", folder.at("target\\new\\n.txt"));
  EXPECT_EQ(folder.readFile("target\\a.dll"), "old a");
}

// Every entry under `root`, in name order: folders, files with their content and read-only mark, and
// entries of the tool's own naming, which a recovered run must not leave.
std::string picture(const std::string& root) {
  std::vector<std::string> lines;
  const std::filesystem::path top = platform::windows::toWidePath(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    std::string line = std::filesystem::relative(entry.path(), top).generic_string();
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes & FILE_ATTRIBUTE_READONLY) line += " read-only";
    if (entry.is_regular_file()) {
      const platform::ReadResult read = platform::readWholeFile(platform::windows::toUtf8(entry.path().wstring()));
      line += " \"" + read.content + "\"";
    } else {
      line += " /";
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

// The system's steps, keeping count of the files and folders a run holds open (with the paths the
// run opened them by): what a killed process's end does for it (every handle closed) done for a run
// that dies inside this test program, and what is open when an entry is renamed.
class OpenFiles final : public platform::FileSystem {
 public:
  using Folder = platform::Folder;
  using Handle = platform::Handle;
  // Told the entry's path and its new path just before a rename reaches the system.
  std::function<void(const std::string& from, const std::string& to)> beforeRename;
  // The paths of every file and folder open now.
  std::vector<std::string> openPaths() const {
    std::vector<std::string> paths;
    for (const auto& [handle, path] : open_) paths.push_back(path);
    for (const auto& [handle, path] : folders_) paths.push_back(path);
    return paths;
  }
  // Closes every file the run opened and did not close.
  void closeLeftOpen() {
    for (const auto& [file, path] : open_) real_.close(Handle{file}, "left open");
    open_.clear();
    for (const auto& [handle, path] : folders_) {
      Folder folder{Handle{handle}, {}, {}};
      real_.closeFolder(folder);
    }
    folders_.clear();
  }
  platform::Walked openPath(const std::string& path) override { return keptAll(real_.openPath(path)); }
  platform::Walked followLink(const Folder& folder, const std::string& name) override {
    return keptAll(real_.followLink(folder, name));
  }
  platform::FolderOpened openFolder(const Folder& parent, const std::string& name) override {
    platform::FolderOpened opened = real_.openFolder(parent, name);
    if (opened.error.ok()) folders_[opened.folder.handle.value] = opened.folder.path;
    return opened;
  }
  void closeFolder(Folder& folder) override {
    folders_.erase(folder.handle.value);
    real_.closeFolder(folder);
  }
  platform::StatusResult status(const Folder& folder, const std::string& name) override { return real_.status(folder, name); }
  platform::StatusResult statusOf(Handle handle, const std::string& path) override { return real_.statusOf(handle, path); }
  platform::ListResult list(const Folder& folder) override { return real_.list(folder); }
  platform::LinkText readLink(const Folder& folder, const std::string& name) override { return real_.readLink(folder, name); }
  platform::ProcessUser user() override { return real_.user(); }
  platform::ProcessIdentity processIdentity() override { return real_.processIdentity(); }
  bool processAlive(const platform::ProcessIdentity& process) override { return real_.processAlive(process); }
  platform::Opened openForReading(const Folder& folder, const std::string& name) override {
    return kept(real_.openForReading(folder, name), folder, name);
  }
  platform::Opened openForWriting(const Folder& folder, const std::string& name) override {
    return kept(real_.openForWriting(folder, name), folder, name);
  }
  platform::Opened createFile(const Folder& folder, const std::string& name, unsigned bits) override {
    return kept(real_.createFile(folder, name, bits), folder, name);
  }
  platform::Copied copyContent(Handle from, const std::string& fromPath, Handle to, const std::string& toPath,
                               std::uint64_t length, const platform::ChunkHandler& onChunk) override {
    return real_.copyContent(from, fromPath, to, toPath, length, onChunk);
  }
  base::Error read(Handle file, const std::string& path, char* buffer, std::size_t size, std::size_t& got) override {
    return real_.read(file, path, buffer, size, got);
  }
  base::Error write(Handle file, const std::string& path, std::string_view data) override { return real_.write(file, path, data); }
  base::Error written(Handle file, const std::string& path, std::uint64_t length) override {
    return real_.written(file, path, length);
  }
  base::Error carryOver(Handle existing, Handle created, const std::string& path) override {
    return real_.carryOver(existing, created, path);
  }
  base::Error setBits(Handle file, unsigned bits, const std::string& path) override { return real_.setBits(file, bits, path); }
  base::Error setBitsAt(const Folder& folder, const std::string& name, unsigned bits) override {
    return real_.setBitsAt(folder, name, bits);
  }
  base::Error empty(Handle file, const std::string& path) override { return real_.empty(file, path); }
  base::Error close(Handle file, const std::string& path) override {
    open_.erase(file.value);
    return real_.close(file, path);
  }
  platform::Outcome makeFolder(const Folder& folder, const std::string& name, unsigned bits) override {
    return real_.makeFolder(folder, name, bits);
  }
  platform::Outcome makeLink(const std::string& text, const Folder& folder, const std::string& name) override {
    return real_.makeLink(text, folder, name);
  }
  platform::Outcome rename(const Folder& fromFolder, const std::string& fromName, const Folder& toFolder,
                           const std::string& toName, platform::Replace replace) override {
    if (beforeRename) beforeRename(platform::entryPath(fromFolder, fromName), platform::entryPath(toFolder, toName));
    return real_.rename(fromFolder, fromName, toFolder, toName, replace);
  }
  Replaced replaceFile(const Folder& folder, const std::string& staged, const std::string& destination,
                       const std::string& kept) override {
    return real_.replaceFile(folder, staged, destination, kept);
  }
  platform::Outcome remove(const Folder& folder, const std::string& name) override { return real_.remove(folder, name); }
  platform::Outcome removeFolder(const Folder& folder, const std::string& name) override { return real_.removeFolder(folder, name); }
  platform::Outcome removeTree(const Folder& folder, const std::string& name) override { return real_.removeTree(folder, name); }
  platform::FolderLock lock(const Folder& folder, platform::LockKind kind) override { return real_.lock(folder, kind); }
  void unlock(Handle lock) override { real_.unlock(lock); }
  base::Error flush(const std::vector<Handle>& anchors, const std::string& shown) override { return real_.flush(anchors, shown); }

 private:
  platform::Opened kept(platform::Opened opened, const Folder& folder, const std::string& name) {
    if (opened.error.ok()) open_[opened.handle.value] = platform::entryPath(folder, name);
    return opened;
  }
  platform::Walked keptAll(platform::Walked walked) {
    for (const Folder& folder : walked.folders) folders_[folder.handle.value] = folder.path;
    return walked;
  }
  platform::FileSystem& real_ = platform::systemFileSystem();
  std::map<std::intptr_t, std::string> open_;
  std::map<std::intptr_t, std::string> folders_;
};

// `text` with every `from` in it made `to`.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A payload with a read-only file, laid over an older version of it: as the user's own target, or
// with the old file read-only too (which every run refuses to replace, before anything changes).
class ReadOnlyPayload {
 public:
  ReadOnlyPayload() {
    folder.makeFolder("payload");
    folder.makeFolder("payload\\docs");
    folder.makeFolder("payload\\new");
    folder.writeFile("payload\\a.dll", "new a");
    folder.writeFile("payload\\locked.ini", "new settings");
    folder.setReadOnly("payload\\locked.ini", true);
    folder.writeFile("payload\\docs\\c.txt", "new c");
    folder.writeFile("payload\\new\\d.txt", "new d");
  }
  std::string lay(const std::string& target, bool oldReadOnly) const {
    folder.makeFolder(target);
    folder.makeFolder(target + "\\docs");
    folder.writeFile(target + "\\a.dll", "old a");
    folder.writeFile(target + "\\locked.ini", "old settings");
    folder.setReadOnly(target + "\\locked.ini", oldReadOnly);
    folder.writeFile(target + "\\docs\\c.txt", "old c");
    folder.writeFile(target + "\\mine.txt", "the user's own");
    return folder.at(target);
  }
  std::string payload() const { return folder.at("payload"); }

  // What a run gives on the state before and what it gives after a completed one (a run over the
  // read-only copy the first made, which it refuses): each outcome with the target it ran on, and
  // the target's picture after the first. `steps` counts the first run's file-system steps.
  struct Reference {
    base::Error first;
    base::Error again;
    std::string target;
    std::string wanted;
    int steps = 0;
  };
  Reference reference(const std::string& name, bool oldReadOnly) const {
    Reference made;
    made.target = lay(name, oldReadOnly);
    kvn_test::FaultyFileSystem counting;
    made.first = transaction::copyTree(counting, payload(), made.target);
    made.steps = counting.allCalls();
    made.wanted = picture(made.target);
    made.again = transaction::copyTree(platform::systemFileSystem(), payload(), made.target);
    return made;
  }

  TempFolder folder;
};

// The outcome of a run into `target` is the reference's, made into its own target.
void expectOutcome(const base::Error& got, const base::Error& wanted, const std::string& wantedTarget,
                   const std::string& target) {
  ASSERT_EQ(got.ok(), wanted.ok()) << got.message();
  if (wanted.failed()) {
    EXPECT_EQ(got.message(), replacedAll(wanted.message(), wantedTarget, target));
  }
}

// A run that dies after any one of its file-system steps (its handles and locks go, nothing is
// undone) is rolled back or completed by the next run, which then deploys: the target is what a run
// on the state before gives, read-only files and folders made new included, and nothing of the
// tool's own is left. Where the killed run had completed, the next run ends as any run after a
// completed one does: it fails on the read-only copy the killed run made, as every run refuses a
// read-only file it would replace. Over an old read-only file, every run refuses before it changes
// anything, and the killed run's temporaries (read-only ones too) go.
TEST(WindowsTreeCopy, ARunThatDiesAfterAnyStepIsRecoveredByTheNext) {
  ReadOnlyPayload fixture;
  for (const bool oldReadOnly : {false, true}) {
    const std::string row = oldReadOnly ? "old-read-only" : "old";
    SCOPED_TRACE(oldReadOnly ? "over an old read-only file" : "over an older version");
    const ReadOnlyPayload::Reference reference = fixture.reference(row + "-first", oldReadOnly);
    EXPECT_EQ(reference.first.ok(), !oldReadOnly) << reference.first.message();
    EXPECT_EQ(reference.again.message().rfind("open " + reference.target + "\\locked.ini: ", 0), 0u)
        << reference.again.message();
    ASSERT_GT(reference.steps, 20);
    for (int last = 1; last <= reference.steps; ++last) {
      SCOPED_TRACE("the run dies after step " + std::to_string(last) + " of " + std::to_string(reference.steps));
      const std::string target = fixture.lay(row + "-" + std::to_string(last), oldReadOnly);
      {
        OpenFiles system;
        kvn_test::FaultyFileSystem dying(system);
        dying.dieAfter(last);
        try {
          transaction::TreeCopy copy(dying, fixture.payload(), target);
          copy.run();
        } catch (const kvn_test::Death&) {
        }
        system.closeLeftOpen();
      }
      const std::string left = picture(target);
      std::vector<std::string> notes;
      transaction::CopyOptions options;
      options.onNote = [&](const std::string& line) { notes.push_back(line); };
      const base::Error next = transaction::copyTree(platform::systemFileSystem(), fixture.payload(), target, options);
      ASSERT_LE(notes.size(), 1u);
      const std::string into = "an interrupted deployment into " + target + " was ";
      if (!notes.empty()) {
        EXPECT_TRUE(notes[0] == into + "rolled back" || notes[0] == into + "completed") << notes[0];
      }
      const bool completed = notes.empty() ? left == reference.wanted : notes[0] == into + "completed";
      expectOutcome(next, completed ? reference.again : reference.first, reference.target, target);
      EXPECT_EQ(picture(target), reference.wanted);
    }
  }
}

// The same for a run whose step fails (the system's answer, not a death): the run undoes itself as
// it goes, read-only files it made or kept included, and the target is as it was; a failure after
// the point of no return leaves the new content, and what the run could not tidy is the next run's.
TEST(WindowsTreeCopy, ARunWhoseStepFailsUndoesItself) {
  ReadOnlyPayload fixture;
  const ReadOnlyPayload::Reference reference = fixture.reference("first", false);
  ASSERT_TRUE(reference.first.ok()) << reference.first.message();
  const std::string before = picture(fixture.lay("before", false));
  for (int failing = 1; failing <= reference.steps; ++failing) {
    SCOPED_TRACE("step " + std::to_string(failing) + " of " + std::to_string(reference.steps) + " fails");
    const std::string target = fixture.lay("target-" + std::to_string(failing), false);
    kvn_test::FaultyFileSystem faulty;
    faulty.failStep(failing);
    std::vector<std::string> notes;
    transaction::CopyOptions options;
    options.onNote = [&](const std::string& line) { notes.push_back(line); };
    const base::Error failed = transaction::copyTree(faulty, fixture.payload(), target, options);
    if (failed.failed()) {
      EXPECT_NE(failed.message().find("failed by the test"), std::string::npos) << failed.message();
      EXPECT_EQ(failed.message().find("could not be put back"), std::string::npos) << failed.message();
      EXPECT_EQ(picture(target), before);
      continue;
    }
    if (notes.empty()) {
      EXPECT_EQ(picture(target), reference.wanted);
      continue;
    }
    const base::Error next = transaction::copyTree(platform::systemFileSystem(), fixture.payload(), target);
    expectOutcome(next, reference.again, reference.target, target);
    EXPECT_EQ(picture(target), reference.wanted);
  }
}

// On NTFS a folder cannot be renamed while anything inside it is open (Wine lets it be): a new
// subtree, staged under a temporary name, goes into place with nothing inside it open, its own
// handle included.
TEST(WindowsTreeCopy, ANewFolderGoesIntoPlaceWithNothingInsideItOpen) {
  TempFolder folder;
  folder.makeFolder("payload");
  folder.makeFolder("payload\\new");
  folder.makeFolder("payload\\new\\sub");
  folder.makeFolder("target");
  folder.writeFile("payload\\a.dll", "new a");
  folder.writeFile("payload\\new\\d.txt", "new d");
  folder.writeFile("payload\\new\\sub\\e.txt", "new e");
  folder.writeFile("target\\a.dll", "old a");
  OpenFiles system;
  std::vector<std::string> renamed, openInside;
  system.beforeRename = [&](const std::string& from, const std::string& to) {
    renamed.push_back(to);
    for (const std::string& open : system.openPaths()) {
      for (const std::string& moving : {from, to}) {
        if (open == moving || open.rfind(moving + "\\", 0) == 0) openInside.push_back(open);
      }
    }
  };
  const base::Error copied = transaction::copyTree(system, folder.at("payload"), folder.at("target"));
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(renamed, std::vector<std::string>{folder.at("target\\new")});
  EXPECT_EQ(openInside, std::vector<std::string>{});
  EXPECT_EQ(folder.readFile("target\\new\\sub\\e.txt"), "new e");
}

// Refused whoever runs it, also where the system would let the writer through (Wine run by root).
TEST(WindowsTreeCopy, RefusesAReadOnlyDestination) {
  TempFolder folder;
  folder.makeFolder("payload");
  folder.makeFolder("target");
  folder.writeFile("payload\\payload.dll", "new");
  folder.writeFile("target\\payload.dll", "old");
  folder.setReadOnly("target\\payload.dll", true);

  expectSystemText(transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target")), "open",
                   folder.at("target\\payload.dll"));
  EXPECT_EQ(folder.readFile("target\\payload.dll"), "old");
  EXPECT_EQ(folder.countEntries("target"), 1) << "a temporary file was left behind";
}

HANDLE holdWithReadSharing(const std::string& path) {
  return CreateFileW(platform::windows::toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A destination another program holds open with read sharing only, as a loaded library is held: left
// as it stands when it already holds the payload file's bytes (its read-only mark then follows the
// payload's), and otherwise the end of the copy, which then changes nothing.
TEST(WindowsTreeCopy, AHeldDestinationIsLeftAsItIsOnlyWhenItHoldsThePayloadsBytes) {
  struct Row {
    const char* name;
    const char* held;  // what the held destination holds; the payload file holds "driver 17.2"
    bool leftAsIs;
  } rows[] = {
      {"identical", "driver 17.2", true},
      {"differs", "driver 17.10", false},
      {"same size, other bytes", "driver 17.1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.makeFolder("payload");
    folder.makeFolder("target");
    folder.writeFile("payload\\a.ini", "new a");
    folder.writeFile("payload\\kvn_my.dll", "driver 17.2");
    folder.setReadOnly("payload\\kvn_my.dll", true);
    folder.writeFile("payload\\z.txt", "new z");
    folder.writeFile("target\\a.ini", "old a");
    folder.writeFile("target\\kvn_my.dll", row.held);
    const std::string driver = folder.at("target\\kvn_my.dll");
    const std::string number = fileNumber(driver);

    HANDLE held = holdWithReadSharing(driver);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const base::Error copied = transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target"));
    CloseHandle(held);

    EXPECT_EQ(folder.readFile("target\\kvn_my.dll"), row.held);
    EXPECT_EQ(fileNumber(driver), number) << "the held file was replaced";
    if (row.leftAsIs) {
      EXPECT_TRUE(copied.ok()) << copied.message();
      EXPECT_EQ(folder.readFile("target\\a.ini"), "new a");
      EXPECT_EQ(folder.readFile("target\\z.txt"), "new z");
      EXPECT_TRUE(folder.isReadOnly("target\\kvn_my.dll"));
      EXPECT_EQ(folder.countEntries("target"), 3) << "a temporary file was left behind";
    } else {
      expectInUse(copied, "open", driver);
      EXPECT_EQ(folder.readFile("target\\a.ini"), "old a");
      EXPECT_FALSE(folder.isReadOnly("target\\kvn_my.dll"));
      EXPECT_EQ(folder.countEntries("target"), 2) << "a temporary file or a new file was left behind";
    }
  }
}

// The Restart Manager names the program that holds a file, where the system has one that answers.
TEST(WindowsFileInUse, TheProgramHoldingAFileIsNamedWhereTheSystemTells) {
  TempFolder folder;
  folder.writeFile("kvn_my.dll", "driver");
  kvn_test::ChildProcess holder(kvn_test::testProgramFolder() + "\\hold_file.exe", {folder.at("kvn_my.dll"), "read"});
  ASSERT_TRUE(holder.await("held ")) << holder.output;
  const std::vector<platform::windows::ProgramHolding> programs = platform::windows::programsHolding(folder.at("kvn_my.dll"));
  holder.type("\n");
  EXPECT_EQ(holder.wait(), 0u);
  if (programs.empty()) GTEST_SKIP() << "this system's Restart Manager names no program (Wine's answers an empty list)";
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].name, "hold_file.exe");
  EXPECT_EQ(programs[0].processId, holder.id());
  EXPECT_EQ(platform::windows::inUseText("open", "C:\\App\\kvn_my.dll", programs),
            "open C:\\App\\kvn_my.dll: the file is in use by another program: hold_file.exe (process " +
                std::to_string(holder.id()) + ")");
}

// The access list of a file, as text.
std::string accessList(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL list = nullptr;
  if (GetNamedSecurityInfoW(platform::windows::toWidePath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::string result = text == nullptr ? "unconvertible" : platform::windows::toUtf8(text);
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

// The access list "only the system and this user", which no new file gets by default.
bool restrictAccess(const std::string& path) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  unsigned char buffer[256];
  DWORD length = 0;
  const bool known = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
  CloseHandle(token);
  wchar_t* user = nullptr;
  if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user)) return false;
  const std::wstring text = L"D:P(A;;FA;;;SY)(A;;FA;;;" + std::wstring(user) + L")";
  LocalFree(user);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) return false;
  const bool set = SetFileSecurityW(platform::windows::toWidePath(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return set;
}

// A replaced file keeps what belongs to its place, as a write where it stands would have: hidden and
// system, and its access list (under Wine, what Wine keeps of one: the file's Unix mode).
TEST(WindowsTreeCopy, AReplacedFileKeepsItsAttributesAndAccessList) {
  TempFolder folder;
  folder.makeFolder("payload");
  folder.makeFolder("target");
  folder.writeFile("payload\\kvn_my.ini", "new");
  folder.writeFile("payload\\kvn_my.dll", "new driver");
  folder.writeFile("target\\kvn_my.ini", "old");
  folder.writeFile("target\\kvn_my.dll", "old driver");
  folder.writeFile("target\\fresh", "a new file's access list");
  const std::string settings = folder.at("target\\kvn_my.ini");
  ASSERT_TRUE(SetFileAttributesW(platform::windows::toWidePath(settings).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(restrictAccess(folder.at("target\\kvn_my.dll")));
  const std::string list = accessList(folder.at("target\\kvn_my.dll"));

  ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), folder.at("target")).ok());
  EXPECT_EQ(folder.readFile("target\\kvn_my.ini"), "new");
  EXPECT_EQ(GetFileAttributesW(platform::windows::toWidePath(settings).c_str()) &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  EXPECT_EQ(folder.readFile("target\\kvn_my.dll"), "new driver");
  if (list == accessList(folder.at("target\\fresh"))) GTEST_SKIP() << "this file system keeps no access list: " << list;
  EXPECT_EQ(accessList(folder.at("target\\kvn_my.dll")), list);
}

TEST(WindowsLongPaths, WorkBeyondTheClassicLimit) {
  TempFolder folder;
  folder.makeFolder("payload");
  std::string deep = folder.path();
  while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
  folder.writeFile("payload\\kvn_my.dll", "driver");
  ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), folder.at("payload"), deep).ok());  // the missing folders made on the way
  const std::string file = deep + "\\kvn_my.dll";
  EXPECT_EQ(platform::readWholeFile(file).content, "driver");
  EXPECT_EQ(platform::queryStatus(file, FollowLinks::No).status.kind, FileKind::Regular);
  const platform::ListResult listing = platform::listFolder(deep);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "kvn_my.dll");
  ASSERT_TRUE(platform::appendToFile(file, "!").ok());
  EXPECT_EQ(platform::readWholeFile(file).content, "driver!");
}

TEST(WindowsExecutablePath, IsTheFullPathOfThisProgram) {
  const std::string path = platform::executablePath();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_NE(path.find("platform_windows_tests.exe"), std::string::npos) << path;
}

TEST(WindowsClipboard, TextRoundTripsAsUnicode) {
  const std::string text = "kvn_my.deployment.x64.exe -edition unicode -target \"C:\\\xC3\x9C App \xE2\x9C\x93\"";
  ASSERT_TRUE(platform::writeClipboard(text).ok());
  EXPECT_EQ(platform::readClipboard(), text);
  ASSERT_TRUE(platform::writeClipboard("").ok());
  EXPECT_EQ(platform::readClipboard(), "");
}

}  // namespace
