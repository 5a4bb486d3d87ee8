#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/text_file.h"
#include "support/temp_folder.h"

namespace {

TEST(AppendToFilePosix, ANewFileIsReadableAndWritableByItsOwnerOnly) {
  kvn_test::TempFolder temp;
  const std::string path = (temp / "kvn_deployment.log").string();
  const mode_t previous = ::umask(0);  // whatever the mask, the file must not be opened to others
  const base::Error error = platform::appendToFile(path, "entry\n");
  ::umask(previous);
  ASSERT_TRUE(error.ok()) << error.message();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777u, 0600u);
}

// An entry that stops part-way must not stay as a half entry with the next one glued onto it. The
// file holds "first\n" and there is room for some but not all of the entry; afterwards the file must
// be as it was, and once there is room again the next entry follows the first directly.
void expectAPartWrittenEntryCutBack(const std::string& path, const std::function<void()>& makeRoom) {
  const std::string entry = "Dec 17 04:00:00\n NEW DEPLOY -- " + std::string(6000, 'x') + "\n";
  const base::Error failed = platform::appendToFile(path, entry);
  makeRoom();
  ASSERT_TRUE(failed.failed()) << "the whole entry was written: the fixture left too much room";
  EXPECT_NE(failed.message().find(path), std::string::npos) << failed.message();
  EXPECT_EQ(kvn_test::readFile(path), "first\n");
  ASSERT_TRUE(platform::appendToFile(path, "second\n").ok());
  EXPECT_EQ(kvn_test::readFile(path), "first\nsecond\n");
}

TEST(AppendToFilePosix, AnEntryCutShortByAFullDiskIsRemoved) {
  kvn_test::TempFolder temp;
  const std::string disk = (temp / "disk").string();
  std::filesystem::create_directory(disk);
  // Two pages: one for the log, one for a filler; the entry's second page does not fit.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string path = disk + "/kvn_deployment.log";
  ASSERT_TRUE(platform::appendToFile(path, "first\n").ok());
  {
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }
  expectAPartWrittenEntryCutBack(path, [&] { std::filesystem::remove(disk + "/filler"); });
}

TEST(AppendToFilePosix, AnEntryCutShortByTheFileSizeLimitIsRemoved) {
  // The same fault without root: past the process's file size limit a write stops short, then fails.
  kvn_test::TempFolder temp;
  const std::string path = (temp / "kvn_deployment.log").string();
  ASSERT_TRUE(platform::appendToFile(path, "first\n").ok());
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  expectAPartWrittenEntryCutBack(path, [&] {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
  });
}

// Another process (or another open of the file) holding the lock: the append waits for it, and
// after its time writes nothing rather than interleave or cut what the other wrote.
TEST(AppendToFilePosix, WaitsForAnotherHolderAndWritesNothingWhileItHoldsOn) {
  kvn_test::TempFolder temp;
  const std::string path = (temp / "kvn_deployment.log").string();
  ASSERT_TRUE(platform::appendToFile(path, "first\n").ok());
  const int other = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const base::Error refused = platform::appendToFile(path, "entry\n", std::chrono::milliseconds(50));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.message(), "write " + path + ": another process holds the file; nothing was written");
  ASSERT_EQ(::write(other, "other\n", 6), 6);
  ::close(other);  // gives the lock back
  ASSERT_TRUE(platform::appendToFile(path, "entry\n", std::chrono::milliseconds(50)).ok());
  EXPECT_EQ(kvn_test::readFile(path), "first\nother\nentry\n");
}

// As root, a log reached through a link that another user made (in a folder that user may write) is
// not followed: that user would choose which file root appends to. A link root made still works.
TEST(AppendToFilePosix, AsRootALinkAnotherUserOwnsIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root refuses to follow another user's link";
  kvn_test::TempFolder temp;
  const std::string secret = (temp / "secret").string();
  kvn_test::writeFile(secret, "root only\n");
  ::chmod(secret.c_str(), 0600);
  const std::string log = (temp / "kvn_deployment.log").string();
  ASSERT_EQ(::symlink(secret.c_str(), log.c_str()), 0);
  ASSERT_EQ(::lchown(log.c_str(), 1234, 1234), 0);
  const base::Error refused = platform::appendToFile(log, "entry\n");
  EXPECT_EQ(refused.message(), "open " + log + ": a link that another user owns is never followed by root");
  EXPECT_EQ(kvn_test::readFile(secret), "root only\n");

  ASSERT_EQ(::lchown(log.c_str(), 0, 0), 0);
  ASSERT_TRUE(platform::appendToFile(log, "entry\n").ok());
  EXPECT_EQ(kvn_test::readFile(secret), "root only\nentry\n");
}

// A named pipe or a device where the log or a text to read is expected never holds the tool up: a
// pipe without a reader, a reader that does not read, a pipe without a writer, a device without end.
TEST(TextFilePosix, APipeOrADeviceInTheFilesPlaceNeverHoldsItUp) {
  kvn_test::TempFolder temp;
  const std::string pipe = (temp / "kvn_deployment.log").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const base::Error noReader = platform::appendToFile(pipe, "entry\n");
  EXPECT_EQ(noReader.message(), "open " + pipe + ": " + std::strerror(ENXIO));

  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  EXPECT_TRUE(platform::appendToFile(pipe, "entry\n").ok());
  // More than the pipe holds while nobody reads: the write fails instead of waiting.
  const base::Error full = platform::appendToFile(pipe, std::string(std::size_t{4} << 20, 'x'));
  EXPECT_EQ(full.message(), "write " + pipe + ": " + std::strerror(EAGAIN));
  ::close(reader);

  EXPECT_EQ(platform::readWholeFile(pipe).error.message(), "read " + pipe + ": not a regular file");
  EXPECT_EQ(platform::readWholeFile("/dev/zero").error.message(), "read /dev/zero: not a regular file");
  // A log sent to /dev/null on purpose keeps working.
  EXPECT_TRUE(platform::appendToFile("/dev/null", "entry\n").ok());
}

}  // namespace
