// The copy rules that only POSIX file systems show: permission bits, symbolic links, named pipes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>

#include <string>

#include "platform/file_system.h"
#include "transaction/tree_copy.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::readFile;
using kvn_test::writeFile;

unsigned bitsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return static_cast<unsigned>(info.st_mode) & 0777u;
}

void setBits(const fs::path& path, unsigned bits) { ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path; }

class TreeCopyPosix : public ::testing::Test {
 protected:
  base::Error copy() { return transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string()); }

  kvn_test::TempFolder temp;
  fs::path payload = temp / "files/x64/unicode";
  fs::path target = temp / "app";
};

TEST_F(TreeCopyPosix, CarriesPermissionBitsOfFilesAndFolders) {
  writeFile(payload / "tool.sh", "#!/bin/sh\n");
  writeFile(payload / "private.txt", "p");
  writeFile(payload / "readonly.txt", "r");
  writeFile(payload / "locked/inner.txt", "i");
  writeFile(target / "private.txt", "existing file with other bits");
  setBits(payload / "tool.sh", 0750);
  setBits(payload / "private.txt", 0600);
  setBits(payload / "readonly.txt", 0444);
  setBits(target / "private.txt", 0666);
  setBits(payload / "locked", 0555);  // a read-only folder is still filled before it takes its bits
  setBits(payload, 0751);
  fs::create_directories(target);
  setBits(target, 0700);

  ASSERT_TRUE(copy().ok());

  EXPECT_EQ(bitsOf(target / "tool.sh"), 0750u);
  EXPECT_EQ(bitsOf(target / "private.txt"), 0600u);
  EXPECT_EQ(bitsOf(target / "readonly.txt"), 0444u);
  EXPECT_EQ(bitsOf(target / "locked"), 0555u);
  EXPECT_EQ(readFile(target / "locked/inner.txt"), "i");
  EXPECT_EQ(bitsOf(target), 0700u);  // the folder the user named keeps its own bits

  // A target the copy makes follows the copy rule: it takes the edition folder's bits.
  target = temp / "made/app";
  ASSERT_TRUE(copy().ok());
  EXPECT_EQ(bitsOf(target), 0751u);
  EXPECT_EQ(bitsOf(target / "locked"), 0555u);
}

TEST_F(TreeCopyPosix, RecreatesSymbolicLinksWithTheirText) {
  writeFile(payload / "kvn_my.dll", "driver");
  fs::create_symlink("kvn_my.dll", payload / "relative.dll");
  fs::create_symlink("/nonexistent/elsewhere", payload / "dangling");
  ASSERT_TRUE(copy().ok());
  EXPECT_TRUE(fs::is_symlink(target / "relative.dll"));
  EXPECT_EQ(fs::read_symlink(target / "relative.dll"), "kvn_my.dll");
  EXPECT_EQ(fs::read_symlink(target / "dangling"), "/nonexistent/elsewhere");
}

TEST_F(TreeCopyPosix, ALinkFailsWhereSomethingAlreadyStands) {
  writeFile(payload / "a.txt", "a");
  fs::create_symlink("a.txt", payload / "link");
  writeFile(target / "link", "existing");
  const base::Error error = copy();
  ASSERT_TRUE(error.failed());
  EXPECT_NE(error.message().find("link"), std::string::npos) << error.message();
  EXPECT_EQ(readFile(target / "link"), "existing");
}

TEST_F(TreeCopyPosix, SkipsNamedPipes) {
  writeFile(payload / "a.txt", "a");
  ASSERT_EQ(::mkfifo((payload / "pipe").c_str(), 0600), 0);
  ASSERT_TRUE(copy().ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "pipe")));
  EXPECT_EQ(readFile(target / "a.txt"), "a");
}

TEST_F(TreeCopyPosix, ADestinationLinkStaysALinkAndItsFileGetsTheContent) {
  writeFile(payload / "config.ini", "new");
  writeFile(temp / "shared/config.ini", "old");
  fs::create_directories(target);
  fs::create_symlink(temp / "shared/config.ini", target / "config.ini");
  ASSERT_TRUE(copy().ok());
  EXPECT_TRUE(fs::is_symlink(target / "config.ini"));
  EXPECT_EQ(readFile(temp / "shared/config.ini"), "new");
}

// A destination link whose text climbs out with `..` after another link is followed as the system
// follows it: the link `hop` is replaced by what it names before the `..` is taken. Taken by its
// text instead, `hop/../b.ini` would be the b.ini beside `hop`, a file nobody named.
TEST_F(TreeCopyPosix, ALinkTextIsFollowedAsTheSystemFollowsIt) {
  writeFile(payload / "a.ini", "new");
  writeFile(temp / "elsewhere/b.ini", "old");
  fs::create_directories(temp / "elsewhere/deep");
  fs::create_directories(target);
  fs::create_symlink(temp / "elsewhere/deep", target / "hop");
  fs::create_symlink("hop/../b.ini", target / "a.ini");
  ASSERT_TRUE(copy().ok());
  EXPECT_TRUE(fs::is_symlink(target / "a.ini"));
  EXPECT_EQ(readFile(target / "a.ini"), "new");
  EXPECT_EQ(readFile(temp / "elsewhere/b.ini"), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "b.ini")));

  // A missing folder before a `..` is not stepped over: the system cannot open such a path either.
  fs::create_symlink("gone/../c.ini", target / "c.ini");
  writeFile(payload / "c.ini", "c");
  const base::Error refused = copy();
  EXPECT_EQ(refused.message(), "lstat " + (target / "gone").string() + ": No such file or directory") << refused.message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "gone")));
  EXPECT_EQ(readFile(temp / "elsewhere/b.ini"), "new");
}

// Between two file systems the kernel cannot copy for us, and read/write does: content whole, the
// empty file empty, a file of several read steps in one piece.
// Root follows only a journal that root wrote: another user's file of a journal's name, in a target
// that user owns, is left alone; the same file made root's is followed (its undo removes the entry
// it names as placed).
TEST_F(TreeCopyPosix, RootFollowsOnlyAJournalRootWrote) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  writeFile(payload / "kvn_my.dll", "driver");
  writeFile(target / "notes.txt", "the user's own");
  const fs::path journal = target / ".kvn-journal-999999-0";
  writeFile(journal, "kvn-journal-1 999999 1\nF 0 0 0 0\nN 0 notes.txt\n");
  ASSERT_EQ(::chown(journal.c_str(), 1234, 1234), 0);
  ASSERT_TRUE(copy().ok());
  EXPECT_EQ(readFile(target / "notes.txt"), "the user's own");
  EXPECT_TRUE(fs::exists(journal));

  ASSERT_EQ(::chown(journal.c_str(), 0, 0), 0);
  ASSERT_TRUE(copy().ok());
  EXPECT_FALSE(fs::exists(target / "notes.txt"));
  EXPECT_FALSE(fs::exists(journal));
}

TEST(TreeCopyAcrossFileSystems, CopiesEveryByte) {
  kvn_test::TempFolder temp;
  struct stat tempInfo {}, shmInfo {};
  if (::stat("/dev/shm", &shmInfo) != 0 || ::stat(temp.path().c_str(), &tempInfo) != 0 ||
      shmInfo.st_dev == tempInfo.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  kvn_test::TempFolder elsewhere("/dev/shm");
  const fs::path payload = elsewhere / "unicode";
  std::string large((std::size_t{5} << 20) / 2 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  writeFile(payload / "large.bin", large);
  writeFile(payload / "empty.txt", "");
  writeFile(payload / "docs/small.txt", "small");
  writeFile(temp / "app/large.bin", "an older file");

  ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), payload.string(), (temp / "app").string()).ok());
  EXPECT_TRUE(readFile(temp / "app/large.bin") == large);
  EXPECT_TRUE(fs::exists(temp / "app/empty.txt"));
  EXPECT_EQ(fs::file_size(temp / "app/empty.txt"), 0u);
  EXPECT_EQ(readFile(temp / "app/docs/small.txt"), "small");
}

// Undoing a copy removes the folders it made; a link swapped in for one of them meanwhile (anyone may
// do that in a shared target) is removed as a link, and what it points to stays, modes and all.
TEST(TreeCopyUndo, RemovingANewFolderNeverFollowsALinkSwappedIn) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "payload";
  const fs::path target = temp / "app";
  writeFile(payload / "new/deeper/file.txt", "new");
  writeFile(payload / "z.txt", "new z");
  writeFile(target / "z.txt", "old z");
  writeFile(temp / "precious/keep.txt", "precious");
  setBits(temp / "precious", 0555);
  kvn_test::FaultyFileSystem files;
  files.fail(kvn_test::Step::Flush, 2);  // the last step: the new folder is in place
  files.before(kvn_test::Step::RemoveTree, 1, [&] {
    fs::remove_all(target / "new/deeper");
    fs::create_symlink(temp / "precious", target / "new/deeper");
  });
  EXPECT_TRUE(transaction::copyTree(files, payload.string(), target.string()).failed());
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "new")));
  EXPECT_EQ(readFile(temp / "precious/keep.txt"), "precious");
  EXPECT_EQ(bitsOf(temp / "precious"), 0555u);
  EXPECT_EQ(readFile(target / "z.txt"), "old z");
}

// A replaced file keeps what the system keeps with it beside its content: its access control list
// and the user's extended attributes (not capabilities, which any write drops).
TEST(TreeCopyPosixMetadata, AReplacedFileKeepsItsAccessListAndUserAttributes) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "payload";
  const fs::path target = temp / "app";
  writeFile(payload / "kvn_my.ini", "new");
  setBits(payload / "kvn_my.ini", 0640);
  writeFile(target / "kvn_my.ini", "old");
  const std::string file = (target / "kvn_my.ini").string();
  if (::setxattr(file.c_str(), "user.origin", "vendor", 6, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
  }
  // user 4321 may read: an access list entry, which a plain mode cannot say.
  const unsigned char acl[] = {
      2, 0, 0, 0,                                   // version
      1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,           // owner: rw
      2, 0, 4, 0, 0xe1, 0x10, 0, 0,                 // user 4321: r
      4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,           // group: r
      0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,        // mask: r
      0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,        // others: none
  };
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
  }
  ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string()).ok());

  EXPECT_EQ(readFile(target / "kvn_my.ini"), "new");
  char value[64] = {};
  ASSERT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_EQ(std::string(value, 6), "vendor");
  unsigned char kept[64] = {};
  const ssize_t length = ::getxattr(file.c_str(), "system.posix_acl_access", kept, sizeof kept);
  ASSERT_EQ(length, static_cast<ssize_t>(sizeof acl));
  EXPECT_EQ(kept[12], 2);     // the named user's entry is still there
  EXPECT_EQ(kept[16], 0xe1);  // for user 4321
  EXPECT_EQ(bitsOf(target / "kvn_my.ini"), 0640u) << "the payload's bits, the list's mask following the group's";
}

// A program that runs from the target cannot be opened for writing (the system says "Text file
// busy"). A re-run of the same version leaves it as it stands; another version fails, naming it.
TEST(TreeCopyPosixInUse, ARunningProgramIsLeftWhenItIsAlreadyThePayloads) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "payload";
  const fs::path target = temp / "app";
  fs::create_directories(payload);
  fs::create_directories(target);
  fs::copy_file("/bin/sleep", payload / "runner");
  fs::copy_file("/bin/sleep", target / "runner");
  writeFile(payload / "settings.ini", "new");
  // The pipe closes when the child's program starts (its end is closed on exec): the file is busy
  // from then on. A failed start writes a byte instead.
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const pid_t running = ::fork();
  if (running == 0) {
    ::execl((target / "runner").c_str(), "runner", "30", static_cast<char*>(nullptr));
    [[maybe_unused]] const ssize_t told = ::write(started[1], "x", 1);
    ::_exit(127);
  }
  ::close(started[1]);
  char failedStart = 0;
  ASSERT_EQ(::read(started[0], &failedStart, 1), 0) << "the program did not start";
  ::close(started[0]);
  const base::Error same = transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string());
  EXPECT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(readFile(target / "settings.ini"), "new");

  writeFile(payload / "runner", "another version");
  writeFile(payload / "settings.ini", "newer");
  const base::Error other = transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string());
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ASSERT_TRUE(other.failed());
  EXPECT_EQ(other.message(), "open " + (target / "runner").string() + ": Text file busy");
  EXPECT_EQ(readFile(target / "settings.ini"), "new");
}

}  // namespace

// Small files are written back in the background while the copy goes on; the flush at the end waits
// for that and gives back every descriptor the background took.
TEST(TreeCopyWriteBack, ManySmallFilesLeaveNoDescriptorOpen) {
  kvn_test::TempFolder temp;
  const fs::path payload = temp / "files/x64/unicode";
  const fs::path target = temp / "app";
  for (int n = 0; n < 2500; ++n) writeFile(payload / ("d" + std::to_string(n % 10)) / ("f" + std::to_string(n)), std::to_string(n));
  const auto open = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = open();
  ASSERT_TRUE(transaction::copyTree(platform::systemFileSystem(), payload.string(), target.string()).ok());
  EXPECT_EQ(open(), before);
  for (int n = 0; n < 2500; n += 499) {
    EXPECT_EQ(readFile(target / ("d" + std::to_string(n % 10)) / ("f" + std::to_string(n))), std::to_string(n));
  }
}

// A folder is read through its own descriptor, which a listing leaves at its end: every listing,
// through the same handle or a second one that shares its place, sees every entry.
TEST(PosixFolderListing, EveryListingOfAHandleSeesEveryEntry) {
  kvn_test::TempFolder temp;
  writeFile(temp / "a.txt", "a");
  fs::create_directories(temp / "b");
  fs::create_directories(temp / "empty");
  fs::create_symlink(".", temp / "self");
  platform::FileSystem& files = platform::systemFileSystem();
  const auto names = [&](const platform::Folder& folder) {
    const platform::ListResult listed = files.list(folder);
    EXPECT_TRUE(listed.error.ok()) << listed.error.message();
    std::string joined;
    for (const platform::FolderEntry& entry : listed.entries) joined += entry.name + " ";
    return joined;
  };
  platform::Walked walked = files.openPath(temp.path().string());
  ASSERT_TRUE(walked.error.ok()) << walked.error.message();
  platform::Folder& folder = walked.folders.back();
  EXPECT_EQ(names(folder), "a.txt b empty self ");
  EXPECT_EQ(names(folder), "a.txt b empty self ");
  platform::Walked second = files.followLink(folder, "self");  // starts from a second handle of the folder
  ASSERT_TRUE(second.error.ok()) << second.error.message();
  EXPECT_EQ(names(second.folders.front()), "a.txt b empty self ");
  EXPECT_EQ(names(folder), "a.txt b empty self ");
  platform::FolderOpened empty = files.openFolder(folder, "empty");
  ASSERT_TRUE(empty.error.ok());
  EXPECT_EQ(names(empty.folder), "");
  EXPECT_EQ(names(empty.folder), "");
  files.closeFolder(empty.folder);
  for (platform::Folder& open : second.folders) files.closeFolder(open);
  for (platform::Folder& open : walked.folders) files.closeFolder(open);
}
