// Unattended deployments that must either complete or leave the target exactly as it was, run with
// the built tool as root and (through run_unprivileged.sh) as an unprivileged user. Each case lays
// out a target, takes a byte-for-byte picture of it (content, mode, owner, links), runs the tool and
// compares the picture, the deployment log and the exit status.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/deployment_log.h"
#include "support/faulty_file_system.h"
#include "support/process_runner.h"
#include "support/temp_folder.h"
#include "support/tree_snapshot.h"
#include "install/deployment.tool/util_command.h"
#include "install/deployment.tool/util_deployer.h"
#include "install/deployment.tool/util_logger.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::logEntries;
using kvn_test::readFile;
using kvn_test::snapshotTree;
using kvn_test::writeFile;

bool isRoot() { return ::geteuid() == 0; }

kvn_test::ProcessOptions fileSizeLimited(std::uint64_t bytes) {
  kvn_test::ProcessOptions options;
  options.fileSizeLimit = bytes;
  return options;
}

// Names under `folder` of the copier's own naming: temporaries, kept old files, journals.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const char* prefix : {".kvn-tmp-", ".kvn-kept-", ".kvn-journal-"}) {
      if (name.rfind(prefix, 0) == 0) found.push_back(it->path().string());
    }
  }
  return found;
}

void makeSocket(const fs::path& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::copy(name.begin(), name.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(listener);
}

// The tool beside a small payload, and a target holding an older deployment and a file of its own.
struct Scene {
  Scene() {
    fs::create_directories(toolFolder);
    fs::copy_file(KVN_TOOL_PATH, tool);
    writeFile(payload / "kvn_my.dll", "new driver");
    writeFile(payload / "kvn_my.ini", "new settings");
    writeFile(payload / "docs/README.txt", "new readme");
    writeFile(payload / "docs/more/notes.txt", "new notes");
    ::chmod((payload / "docs").c_str(), 0555);
    writeFile(app / "app.exe", "application");
    writeFile(app / "kvn_my.dll", "old driver");
    writeFile(app / "docs/README.txt", "old readme");
    ::chmod((app / "kvn_my.dll").c_str(), 0640);
    ::chmod((app / "docs").c_str(), 0750);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
  }

  kvn_test::ProcessResult deploy(kvn_test::ProcessOptions options = {}) {
    options.input = "";
    options.folder = temp.path().string();
    return kvn_test::runProcess(tool.string(), {"-edition", "unicode", "-target", app.string()}, options);
  }

  // A small tmpfs for the target (root only), or false when it cannot be mounted here.
  bool mountSmallTarget(const std::string& size) {
    const fs::path point = temp / "small";
    fs::create_directories(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    mounted = point.string();
    app = point / "app";
    writeFile(app / "kvn_my.dll", "old driver");
    writeFile(app / "docs/README.txt", "old readme");
    return true;
  }

  // The edition folder bind-mounted outside (root only), the target `below` it there; "" when done,
  // else why not.
  std::string mountEditionAgain(const fs::path& below) {
    if (!isRoot()) return "only root mounts";
    const fs::path point = temp / "outside/edition";
    fs::create_directories(point);
    if (::mount(payload.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) return "no bind mount here";
    mounted = point.string();
    app = point / below;
    return "";
  }

  kvn_test::TempFolder temp;
  fs::path toolFolder = temp / "tool";
  fs::path tool = toolFolder / "kvn_my.deployment.x64";
  fs::path payload = toolFolder / "files/x64/unicode";
  fs::path deploymentLog = toolFolder / "kvn_deployment.log";
  fs::path app = temp / "app";
  std::string mounted;
};

class DeploymentFaults : public ::testing::Test, public Scene {};

// Every case here must fail with status 3, name the cause, change nothing in the target (nor what
// a link in it leads to), write no log entry and leave no temporary file.
TEST_F(DeploymentFaults, AFailedDeploymentLeavesTheTargetAsItWas) {
  struct Case {
    std::string name;
    std::function<std::string(Scene&)> arrange;  // "" to run, or why the case cannot run here
    std::string message;                                   // part of the line on standard error
    kvn_test::ProcessOptions options = {};
  };
  const std::vector<Case> cases = {
      {"a folder where a payload file goes",
       [](Scene& f) { return fs::create_directories(f.app / "kvn_my.ini") ? "" : "mkdir"; },
       "kvn_my.ini: Is a directory"},
      {"a file where a payload folder goes",
       [](Scene& f) {
         fs::remove_all(f.app / "docs");
         writeFile(f.app / "docs", "a file");
         return "";
       },
       "docs: File exists"},
      {"a link to a character device under a payload name",
       [](Scene& f) {
         // As root a device node of our own, so a fault cannot touch the system's /dev/null.
         const fs::path device = f.temp / "outside/null";
         fs::create_directories(device.parent_path());
         if (isRoot() && ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "mknod";
         fs::create_symlink(isRoot() ? device : fs::path("/dev/null"), f.app / "kvn_my.ini");
         return "";
       },
       "never replaced"},
      {"a link to a named pipe in a folder whose name holds control characters",
       [](Scene& f) {
         // Anyone may make such a folder and pipe, and the link in a shared target: the message names
         // the pipe, and must not carry the control characters to the terminal.
         const fs::path pipe = f.temp / "outside/evil\x1b[2J\x07/pipe";
         fs::create_directories(pipe.parent_path());
         if (::mkfifo(pipe.c_str(), 0600) != 0) return "mkfifo";
         fs::create_symlink(pipe, f.app / "kvn_my.ini");
         return "";
       },
       "evil\uFFFD[2J\uFFFD/pipe): a device, named pipe or socket is never replaced"},
      {"a character device under a payload name",
       [](Scene& f) {
         if (!isRoot()) return "only root makes device nodes";
         return ::mknod((f.app / "kvn_my.ini").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? "" : "mknod";
       },
       "kvn_my.ini: a device, named pipe or socket is never replaced"},
      {"a named pipe under a payload name",
       [](Scene& f) { return ::mkfifo((f.app / "kvn_my.ini").c_str(), 0600) == 0 ? "" : "mkfifo"; },
       "kvn_my.ini: a device, named pipe or socket is never replaced"},
      {"a socket under a payload name",
       [](Scene& f) {
         makeSocket(f.app / "kvn_my.ini");
         return "";
       },
       "kvn_my.ini: a device, named pipe or socket is never replaced"},
      {"a payload file that cannot be read",
       [](Scene& f) {
         if (isRoot()) return "root reads every file";
         ::chmod((f.payload / "docs/more/notes.txt").c_str(), 0);
         return "";
       },
       "notes.txt: Permission denied"},
      {"a read-only file in the target",
       [](Scene& f) {
         if (isRoot()) return "root writes read-only files";
         ::chmod((f.app / "kvn_my.dll").c_str(), 0444);
         return "";
       },
       "kvn_my.dll: Permission denied"},
      {"the disk full part-way",
       [](Scene& f) {
         if (!isRoot()) return "only root mounts a small file system";
         if (!f.mountSmallTarget("64k")) return "no tmpfs can be mounted here";
         writeFile(f.payload / "docs/more/large.bin", std::string(256 * 1024, 'x'));
         return "";
       },
       "large.bin: No space left on device"},
      {"a target inside the payload mounted a second time",
       [](Scene& f) {
         if (!isRoot()) return "only root mounts";
         const fs::path point = f.temp / "outside/mounted";
         fs::create_directories(point);
         if (::mount((f.toolFolder / "files").c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
           return "no bind mount here";
         }
         f.mounted = point.string();
         f.app = point / "x64/unicode/docs";
         return "";
       },
       "deployment failed: target path lies inside the payload"},
      {"the edition folder alone mounted a second time, as the target",
       [](Scene& f) { return f.mountEditionAgain(""); }, "deployment failed: target path lies inside the payload"},
      {"a folder inside the edition folder mounted a second time, as the target",
       [](Scene& f) { return f.mountEditionAgain("docs/more"); }, "deployment failed: target path lies inside the payload"},
      {"as root, a link another user owns above the target",
       [](Scene& f) {
         // Whoever owns a folder on the way must not choose where root writes.
         if (!isRoot()) return "only root refuses links of other users";
         writeFile(f.temp / "outside/root-only/kvn_my.dll", "root's own");
         fs::create_directories(f.temp / "home");
         fs::create_symlink(f.temp / "outside/root-only", f.temp / "home/app");
         if (::lchown((f.temp / "home/app").c_str(), 65534, 65534) != 0) return "lchown";
         f.app = f.temp / "home/app";
         return "";
       },
       "home/app: a link that another user owns is never followed by root"},
      {"as root, a link that the target's owner made to a root-only file",
       [](Scene& f) {
         // Whoever owns a target folder must not choose what root overwrites.
         if (!isRoot()) return "only root follows links it did not make into files it alone may write";
         writeFile(f.temp / "outside/secret", "root only");
         ::chmod((f.temp / "outside/secret").c_str(), 0600);
         fs::remove(f.app / "kvn_my.dll");
         fs::create_symlink(f.temp / "outside/secret", f.app / "kvn_my.dll");
         if (::lchown((f.app / "kvn_my.dll").c_str(), 1234, 1234) != 0) return "lchown";
         return ::chown(f.app.c_str(), 1234, 1234) == 0 ? "" : "chown";
       },
       "kvn_my.dll: a link that another user owns is never followed by root"},
      {"as root, a folder link that another user made",
       [](Scene& f) {
         if (!isRoot()) return "only root follows links it did not make";
         writeFile(f.temp / "outside/etc/README.txt", "system file");
         fs::remove_all(f.app / "docs");
         fs::create_symlink(f.temp / "outside/etc", f.app / "docs");
         return ::lchown((f.app / "docs").c_str(), 1234, 1234) == 0 ? "" : "lchown";
       },
       "docs: a link that another user owns is never followed by root"},
      {"a file-size limit part-way",
       [](Scene& f) {
         writeFile(f.payload / "docs/more/large.bin", std::string(256 * 1024, 'x'));
         return "";
       },
       "large.bin: File too large", fileSizeLimited(128 * 1024)},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    const std::string cannot = c.arrange(f);
    if (!cannot.empty()) {
      std::cout << "(case not run here: " << c.name << ": " << cannot << ")\n";
      continue;
    }
    const std::string before = snapshotTree(f.temp.path() / "app") + snapshotTree(f.app) +
                               snapshotTree(f.temp.path() / "outside");
    const kvn_test::ProcessResult result = f.deploy(c.options);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The file the user knows, never the temporary name its new content had.
    EXPECT_EQ(result.err.find(".kvn-tmp-"), std::string::npos) << result.err;
    EXPECT_TRUE(std::none_of(result.err.begin(), result.err.end(),
                             [](char byte) { return (byte >= 0 && byte < 0x20 && byte != '\n') || byte == 0x7F; }))
        << "a control character reached the terminal: " << result.err;
    EXPECT_EQ(snapshotTree(f.temp.path() / "app") + snapshotTree(f.app) + snapshotTree(f.temp.path() / "outside"),
              before);
    EXPECT_FALSE(fs::exists(f.deploymentLog));
    EXPECT_EQ(temporaries(f.temp.path()), std::vector<std::string>{});
  }
}

TEST_F(DeploymentFaults, AnOpenTargetFolderKeepsItsModeAndOwner) {
  // A shared folder (sticky, open to all) named as the target keeps what it is; folders inside
  // follow the payload's bits.
  ASSERT_EQ(::chmod(app.c_str(), 01777), 0);
  const std::string before = kvn_test::describeEntry(app);
  const kvn_test::ProcessResult result = deploy();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(kvn_test::describeEntry(app), before);
  EXPECT_EQ(readFile(app / "docs/more/notes.txt"), "new notes");
  struct stat docs {};
  ASSERT_EQ(::stat((app / "docs").c_str(), &docs), 0);
  EXPECT_EQ(docs.st_mode & 07777, 0555u);
  EXPECT_TRUE(fs::exists(deploymentLog));
}

TEST_F(DeploymentFaults, AReplacedFileKeepsItsOwnerAndGroupAsRoot) {
  if (!isRoot()) GTEST_SKIP() << "only root may give a file to another owner";
  ASSERT_EQ(::chown((app / "kvn_my.dll").c_str(), 1234, 5678), 0);
  const kvn_test::ProcessResult result = deploy();
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat info {};
  ASSERT_EQ(::stat((app / "kvn_my.dll").c_str(), &info), 0);
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "new driver");
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
}

TEST_F(DeploymentFaults, AWritableFileInAFolderWithoutWritePermissionIsWrittenInPlace) {
  if (isRoot()) GTEST_SKIP() << "root writes into every folder; the unprivileged run covers this";
  // Everything the payload holds exists, so no new entry is needed in the locked folders.
  ::chmod((payload / "docs").c_str(), 0755);
  fs::remove_all(payload);
  writeFile(payload / "kvn_my.dll", "new driver");
  ::chmod(payload.c_str(), 0555);
  ::chmod(app.c_str(), 0555);
  const kvn_test::ProcessResult result = deploy();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "new driver");

  // A new file there is refused, naming the folder that refused it.
  ::chmod(payload.c_str(), 0755);
  writeFile(payload / "new.dll", "");
  const kvn_test::ProcessResult refused = deploy();
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("create a file in " + app.string() + ": Permission denied"), std::string::npos)
      << refused.err;
}

// A target below a folder this user may pass through but not read (a home folder of mode 711) is
// reached through it and deployed; deploying into such a folder itself fails, naming it. Root reads
// every folder: the unprivileged run is the one that shows it.
TEST_F(DeploymentFaults, ATargetBelowAFolderThatMayOnlyBePassedThroughDeploys) {
  const fs::path passage = temp / "passage";
  fs::create_directories(passage);
  fs::rename(app, passage / "app");
  app = passage / "app";
  ASSERT_EQ(::chmod(passage.c_str(), 0311), 0);
  const kvn_test::ProcessResult result = deploy();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(app / "docs/more/notes.txt"), "new notes");
  EXPECT_EQ(readFile(app / "app.exe"), "application");
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);

  app = passage;
  const kvn_test::ProcessResult refused = deploy();
  ::chmod(passage.c_str(), 0755);
  if (isRoot()) return;
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find(passage.string() + ": Permission denied"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(passage / "kvn_my.dll"));
  EXPECT_EQ(temporaries(passage), std::vector<std::string>{});
}

// Only entries a journal or the run itself names are removed: a payload file named like a temporary
// is deployed and stays through the next run, and so do entries of that form nobody's journal names.
TEST_F(DeploymentFaults, NamesLikeTheToolsOwnAreNeverSweptAway) {
  writeFile(payload / ".kvn-tmp-notes", "the payload's own notes");
  writeFile(app / ".kvn-tmp-4242-0", "not named by any journal");
  writeFile(app / ".kvn-tmp-4242-2/sub/file.txt", "nor this");
  for (int run = 0; run < 2; ++run) {
    const kvn_test::ProcessResult result = deploy();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(readFile(app / ".kvn-tmp-notes"), "the payload's own notes");
  EXPECT_EQ(readFile(app / ".kvn-tmp-4242-0"), "not named by any journal");
  EXPECT_EQ(readFile(app / ".kvn-tmp-4242-2/sub/file.txt"), "nor this");
  EXPECT_EQ(logEntries(deploymentLog).size(), 2u);
}

TEST_F(DeploymentFaults, AnEditionFolderThatIsALinkIsFollowed) {
  const fs::path kept = temp / "payload-kept-elsewhere";
  fs::rename(payload, kept);
  fs::create_symlink(kept, payload);
  const kvn_test::ProcessResult result = deploy();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(app / "docs/more/notes.txt"), "new notes");
  EXPECT_FALSE(fs::is_symlink(app));
}

TEST_F(DeploymentFaults, AClosedOutputDoesNotStopTheDeployment) {
  kvn_test::ProcessOptions options;
  options.closedOutput = true;
  const kvn_test::ProcessResult result = deploy(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "new driver");
  EXPECT_TRUE(fs::exists(deploymentLog));
}

// A signal that asks the process to end, arriving while files are copied: the copy is undone, the
// process then ends by that signal, nothing temporary is left and nothing is logged. The run is
// held at a file's start (through its progress report) until the signal has been sent, so the
// signal lands mid-copy every time.
TEST_F(DeploymentFaults, ASignalMidCopyUndoesTheCopyAndEndsTheProcessByIt) {
  writeFile(payload / "docs/more/large.bin", std::string(3 << 20, 'x'));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::string& holdAt : {std::string("README.txt"), std::string("large.bin")}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " at " + holdAt);
      const std::string before = snapshotTree(app);
      int held[2], release[2];
      ASSERT_EQ(::pipe(held), 0);
      ASSERT_EQ(::pipe(release), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        for (const int reset : {SIGINT, SIGTERM, SIGHUP}) ::signal(reset, SIG_DFL);  // whatever ran the tests
        kvn::setExecutablePath(tool.string());
        kvn::Deployer deployer = kvn::NewDeployer();
        deployer.setPlatform("x64");
        deployer.setVersion("17");
        deployer.setEdition("unicode");
        deployer.setTargetPath(app.string());
        bool holding = true;
        deployer.run([&](const transaction::CopyProgress& progress) {
          if (!holding || fs::path(progress.currentFile).filename() != holdAt) return;
          holding = false;
          char byte = 0;
          [[maybe_unused]] ssize_t done = ::write(held[1], "h", 1);
          done = ::read(release[0], &byte, 1);
        });
        ::_exit(0);  // reached only when the signal did not end the process
      }
      char byte = 0;
      ASSERT_EQ(::read(held[0], &byte, 1), 1);
      ASSERT_EQ(::kill(child, signal), 0);
      ASSERT_EQ(::write(release[1], "r", 1), 1);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      for (int descriptor : {held[0], held[1], release[0], release[1]}) ::close(descriptor);
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(snapshotTree(app), before);
      EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(deploymentLog));
    }
  }
}

// --- Two deployments at once ------------------------------------------------------------------------

// An unattended deployment in a child process, the engine's own start-up over file-system steps that
// stop just before the `nth` call of `step` until the test lets it go on (through a pipe, never a
// sleep). Its output goes to the file `output`.
// In a child process: the engine's own unattended start-up into the scene's target, over file-system
// steps that `arrange` sets up, its output going to the file `output`. Ends the child.
[[noreturn]] void deployInChild(Scene& scene, const fs::path& output, std::chrono::milliseconds lockWait,
                                const std::function<void(kvn_test::FaultyFileSystem&)>& arrange) {
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::dup2(out, 2);
  kvn::setExecutablePath(scene.tool.string());
  kvn::setLockWait(lockWait);
  kvn_test::FaultyFileSystem files;
  arrange(files);
  kvn::setFileSystem(&files);
  const int status = kvn::startUp({scene.tool.string(), "-edition", "unicode", "-target", scene.app.string()},
                                  [] { return 99; });
  ::_exit(status);
}

class HeldDeployment {
 public:
  // `alsoArrange` sets up more of the child's steps (something done at another one).
  HeldDeployment(Scene& scene, kvn_test::Step step, int nth, const fs::path& output,
                 std::chrono::milliseconds lockWait = std::chrono::minutes(2),
                 const std::function<void(kvn_test::FaultyFileSystem&)>& alsoArrange = {}) {
    int held[2], release[2];
    if (::pipe(held) != 0 || ::pipe(release) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      deployInChild(scene, output, lockWait, [&](kvn_test::FaultyFileSystem& files) {
        if (alsoArrange) alsoArrange(files);
        files.before(step, nth, [&] {
          char byte = 0;
          [[maybe_unused]] ssize_t done = ::write(held[1], "h", 1);
          done = ::read(release[0], &byte, 1);
        });
      });
    }
    ::close(held[1]);
    ::close(release[0]);
    heldRead_ = held[0];
    releaseWrite_ = release[1];
    char byte = 0;
    held_ = ::read(heldRead_, &byte, 1) == 1;  // the child stands at the step, holding the target
  }
  HeldDeployment(const HeldDeployment&) = delete;
  HeldDeployment& operator=(const HeldDeployment&) = delete;
  ~HeldDeployment() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(heldRead_);
    ::close(releaseWrite_);
  }

  bool held() const { return held_; }
  void release() { [[maybe_unused]] ssize_t done = ::write(releaseWrite_, "r", 1); }
  // The exit status, or -signal when a signal ended it.
  int wait() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  void killHard() {
    ::kill(child_, SIGKILL);
    wait();
  }
  void signal(int number) { ::kill(child_, number); }

 private:
  pid_t child_ = -1;
  int heldRead_ = -1;
  int releaseWrite_ = -1;
  bool held_ = false;
  bool ended_ = false;
};

// The built tool started with its standard output and error on one pipe that the test reads as it
// comes, and its standard input on a pipe the test writes.
class RunningTool {
 public:
  RunningTool(Scene& scene, const std::vector<std::string>& arguments) {
    int out[2], input[2];
    if (::pipe(out) != 0 || ::pipe(input) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(scene.tool.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(scene.tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(input[0]);
    output_ = out[0];
    input_ = input[1];
  }
  explicit RunningTool(Scene& scene) : RunningTool(scene, {"-edition", "unicode", "-target", scene.app.string()}) {}
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(output_);
    ::close(input_);
  }

  // Reads the output until `text` has come (true) or the tool closed it (false).
  bool await(const std::string& text) {
    char buffer[512];
    while (output.find(text) == std::string::npos) {
      const ssize_t count = ::read(output_, buffer, sizeof buffer);
      if (count <= 0) return false;
      output.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }
  void type(const std::string& text) { [[maybe_unused]] ssize_t done = ::write(input_, text.data(), text.size()); }
  // The exit status, once all output is read.
  int wait() {
    await(std::string(1, '\0'));  // never comes: reads to the end
    int status = 0;
    ::waitpid(child_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string output;

 private:
  pid_t child_ = -1;
  int output_ = -1;
  int input_ = -1;
  bool ended_ = false;
};

// A file's write-back that fails as it is finished (the system's start of writing it to disk, where
// an error of the device shows first) fails the deployment like any other failure: status 3, the file
// named as the user knows it, the target as it was, no log entry, nothing of the tool's own left.
TEST_F(DeploymentFaults, AFailedWriteBackOfAFileFailsTheDeploymentAndChangesNothing) {
  struct Case {
    int nth;  // files are written docs/README.txt, docs/more/notes.txt, kvn_my.dll, kvn_my.ini
    const char* file;
    const char* what;
  };
  const Case cases[] = {
      {1, "docs/README.txt", "a replacement staged beside the file it replaces"},
      {2, "docs/more/notes.txt", "a file written into a folder the deployment makes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene f;
    const std::string before = snapshotTree(f.app);
    const fs::path output = f.temp / "faulted.out";
    const pid_t child = ::fork();
    if (child == 0) {
      deployInChild(f, output, std::chrono::minutes(2),
                    [&](kvn_test::FaultyFileSystem& files) { files.fail(kvn_test::Step::Written, c.nth); });
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << readFile(output);
    EXPECT_EQ(WEXITSTATUS(status), 3) << readFile(output);
    const std::string said = readFile(output);
    EXPECT_NE(said.find("step " + std::to_string(static_cast<int>(kvn_test::Step::Written)) + " " +
                        (f.app / c.file).string() + ": failed by the test"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(".kvn-tmp-"), std::string::npos) << said;
    EXPECT_EQ(snapshotTree(f.app), before);
    EXPECT_FALSE(fs::exists(f.deploymentLog));
    EXPECT_EQ(temporaries(f.temp.path()), std::vector<std::string>{});
  }
}

// A second deployment into a target another one holds waits for it and then deploys: both end 0,
// each is logged once, whole, and the target holds the payload with nothing temporary left.
TEST_F(DeploymentFaults, ASecondDeploymentWaitsForTheFirstAtEveryStep) {
  struct Hold {
    kvn_test::Step step;
    int nth;
    const char* when;
  };
  const Hold holds[] = {
      {kvn_test::Step::CreateFile, 2, "while the first stages its files"},
      {kvn_test::Step::ReplaceFile, 1, "while the first puts files in place"},
      {kvn_test::Step::Flush, 2, "when the first has put everything in place"},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.when);
    Scene f;
    HeldDeployment first(f, hold.step, hold.nth, f.temp / "first.out");
    ASSERT_TRUE(first.held());
    RunningTool second(f);
    ASSERT_TRUE(second.await("waiting for another deployment into " + f.app.string() + " to finish"))
        << second.output;
    first.release();
    EXPECT_EQ(first.wait(), 0) << readFile(f.temp / "first.out");
    EXPECT_EQ(second.wait(), 0) << second.output;
    const std::string logged = "NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: " + f.app.string();
    EXPECT_EQ(logEntries(f.deploymentLog), (std::vector<std::string>{logged, logged}));
    EXPECT_EQ(readFile(f.app / "docs/more/notes.txt"), "new notes");
    EXPECT_EQ(readFile(f.app / "app.exe"), "application");
    EXPECT_EQ(temporaries(f.temp.path()), std::vector<std::string>{});
  }
}

// The lock dies with its process, however it dies: after a kill the next deployment goes ahead at
// once and removes what the killed one left half done.
TEST_F(DeploymentFaults, AKilledDeploymentLeavesNoLockAndItsTemporariesGo) {
  HeldDeployment first(*this, kvn_test::Step::ReplaceFile, 1, temp / "first.out");
  ASSERT_TRUE(first.held());
  ASSERT_FALSE(temporaries(temp.path()).empty()) << "the first had staged nothing yet";
  first.killHard();
  const kvn_test::ProcessResult second = deploy();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "an interrupted deployment into " + app.string() + " was rolled back\n");
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "new driver");
  EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
}

// A deployment into a missing target, killed once it has put the new folder in place: its journal
// lies in the folder above the target, where the next deployment finds it, settles it, says so, and
// then deploys.
TEST_F(DeploymentFaults, AKilledDeploymentIntoAMissingTargetIsSettledFromTheFolderAbove) {
  // The target passes the readiness test and is gone when the copy walks to it (the payload's path
  // is walked first, then the target's).
  HeldDeployment first(*this, kvn_test::Step::Flush, 2, temp / "first.out", std::chrono::minutes(2),
                       [&](kvn_test::FaultyFileSystem& files) {
                         files.before(kvn_test::Step::OpenPath, 2, [&] { fs::remove_all(app); });
                       });
  ASSERT_TRUE(first.held());
  ASSERT_EQ(readFile(app / "kvn_my.dll"), "new driver") << "the first had not put the new folder in place";
  first.killHard();
  writeFile(payload / "kvn_my.dll", "newer driver");
  const kvn_test::ProcessResult second = deploy();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "an interrupted deployment into " + temp.path().string() + " was rolled back\n");
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "newer driver");
  EXPECT_EQ(readFile(app / "docs/more/notes.txt"), "new notes");
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);
  EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
}

// A folder of the target swapped for a link between staging and placing (anyone who may write in the
// target can do it): the run never writes where the link leads, fails with status 3, and once the
// folder is back the next run undoes what the failed one could not reach, then deploys.
TEST_F(DeploymentFaults, AFolderSwappedForALinkMidRunIsNeverWrittenThrough) {
  writeFile(temp / "outside/etc/README.txt", "system file");
  const std::string outside = snapshotTree(temp / "outside");
  HeldDeployment first(*this, kvn_test::Step::Flush, 1, temp / "first.out");  // staged, nothing placed
  ASSERT_TRUE(first.held());
  fs::rename(app / "docs", app / "docs-moved");
  fs::create_symlink(temp / "outside/etc", app / "docs");
  first.release();
  EXPECT_EQ(first.wait(), 3);
  EXPECT_NE(readFile(temp / "first.out").find((app / "docs").string() + ": the folder was moved or replaced while the deployment ran"),
            std::string::npos)
      << readFile(temp / "first.out");
  EXPECT_EQ(snapshotTree(temp / "outside"), outside);
  EXPECT_EQ(readFile(app / "kvn_my.dll"), "old driver");

  fs::remove(app / "docs");
  fs::rename(app / "docs-moved", app / "docs");
  const kvn_test::ProcessResult next = deploy();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "an interrupted deployment into " + app.string() + " was rolled back\n");
  EXPECT_EQ(readFile(app / "docs/README.txt"), "new readme");
  EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);
}

// The target renamed while a run holds it, and a new folder made under its name: the run finishes in
// the folder it locked and opened, and never writes into the new one.
TEST_F(DeploymentFaults, ATargetRenamedMidRunIsFinishedWhereItWent) {
  HeldDeployment first(*this, kvn_test::Step::Flush, 1, temp / "first.out");
  ASSERT_TRUE(first.held());
  fs::rename(app, temp / "app-moved");
  writeFile(app / "fresh.txt", "someone else's");
  const std::string fresh = snapshotTree(app);
  first.release();
  EXPECT_EQ(first.wait(), 0) << readFile(temp / "first.out");
  EXPECT_EQ(snapshotTree(app), fresh);
  EXPECT_EQ(readFile(temp / "app-moved/kvn_my.dll"), "new driver");
  EXPECT_EQ(readFile(temp / "app-moved/docs/more/notes.txt"), "new notes");
  EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
}

// The folders a run holds open are those of one branch: a payload wider than the open-files limit
// deploys, and deploys again over itself.
TEST_F(DeploymentFaults, AWidePayloadDeploysTwiceUnderASmallOpenFilesLimit) {
  for (int folder = 0; folder < 1100; ++folder) {
    writeFile(payload / "many" / ("d" + std::to_string(folder)) / "f.txt", std::to_string(folder));
  }
  kvn_test::ProcessOptions limited;
  limited.openFilesLimit = 256;
  for (int run = 0; run < 2; ++run) {
    const kvn_test::ProcessResult result = deploy(limited);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  EXPECT_EQ(readFile(app / "many/d1099/f.txt"), "1099");
  EXPECT_EQ(logEntries(deploymentLog).size(), 2u);
}

// A stop that arrives once the new content stands and is flushed (here: as the first kept old file is
// let go) no longer undoes: the deployment is logged, says the stop came too late, and ends 0.
TEST_F(DeploymentFaults, AStopAfterThePointOfNoReturnCompletesTheDeployment) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Scene f;
    HeldDeployment first(f, kvn_test::Step::Remove, 1, f.temp / "first.out");
    ASSERT_TRUE(first.held());
    first.signal(number);
    first.release();
    EXPECT_EQ(first.wait(), 0) << readFile(f.temp / "first.out");
    EXPECT_NE(readFile(f.temp / "first.out").find("the stop came after the deployment was complete; the new content stands\n"),
              std::string::npos)
        << readFile(f.temp / "first.out");
    EXPECT_EQ(logEntries(f.deploymentLog).size(), 1u);
    EXPECT_EQ(readFile(f.app / "kvn_my.dll"), "new driver");
    EXPECT_EQ(temporaries(f.temp.path()), std::vector<std::string>{});
  }
}

// A deployment that cannot wait longer gives up with status 5 (try again later) and touches nothing, not even the
// temporaries of the run it waited for; that run then completes.
TEST_F(DeploymentFaults, ADeploymentThatGivesUpWaitingChangesNothing) {
  HeldDeployment first(*this, kvn_test::Step::ReplaceFile, 1, temp / "first.out");
  ASSERT_TRUE(first.held());
  const std::string before = snapshotTree(temp.path() / "app");
  HeldDeployment second(*this, kvn_test::Step::Flush, 1, temp / "second.out", std::chrono::milliseconds(200));
  EXPECT_FALSE(second.held()) << "the second got past the lock";
  EXPECT_EQ(second.wait(), 5);
  EXPECT_NE(readFile(temp / "second.out").find("deployment failed: another deployment into " + app.string() +
                                               " is still running; gave up waiting after 0 s"),
            std::string::npos)
      << readFile(temp / "second.out");
  EXPECT_EQ(snapshotTree(temp.path() / "app"), before);
  first.release();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(logEntries(deploymentLog).size(), 1u);
  EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
}

// The payload gone while the prompt waited for Enter: the tool says so as it does at start, and ends
// with status 1, not as if all were well (with a terminal or without).
TEST_F(DeploymentFaults, APayloadGoneWhileThePromptWaitsIsReportedAsCorrupted) {
  RunningTool running(*this, {});
  ASSERT_TRUE(running.await("PRESS ENTER TO CONTINUE")) << running.output;
  ::chmod((payload / "docs").c_str(), 0755);
  fs::remove_all(toolFolder / "files");
  running.type("\n");
  ASSERT_TRUE(running.await("PLEASE RUN INSTALLER AGAIN!\n")) << running.output;
  running.type("\n");  // the Enter it waits for, as at start
  EXPECT_EQ(running.wait(), 1);
  EXPECT_EQ(running.output,
            "Edition was not set\nPRESS ENTER TO CONTINUE\nDEPLOYMENT TOOL HAS BEEN CORRUPTED. PLEASE RUN INSTALLER AGAIN!\n");
}

}  // namespace
