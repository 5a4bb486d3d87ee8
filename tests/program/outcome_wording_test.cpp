// What a failed or finished deployment tells the user: the failure read from the engine's message
// into cause, file and what to do; the error dialog's text; the line left on the terminal.

#include "install/deployment.tool/util_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvn {
namespace {

// One message with the place label ("File" or "Folder"), file, cause and advice that
// describeFailure is expected to give; an empty advice means none.
struct WordingCase {
  const char* name;
  std::string message;
  std::string place;
  std::string file;
  std::string cause;
  std::string advice;
};

// Known reasons map to a fixed cause and advice, whichever system wording is used. Creating a
// file, mkdir and the lock wait name a folder; the others name a file. A path that holds a
// reason's words and a colon is kept whole. A Windows list of programs goes into both the cause
// and the advice. An unknown reason is kept as the cause with no advice, and a message with no
// path gives an empty file.
TEST(FailureWording, NamesTheFileTheCauseAndWhatToDo) {
  const std::string closeIt = "Close the program that uses it, then deploy again.";
  const std::string mayWrite = "Choose a folder you may write to, or run the tool as administrator or root.";
  const std::string freeSpace = "Free some space on the disk, then deploy again.";
  const std::vector<WordingCase> cases = {
      {"a file in use, the system cannot tell by whom", "open /srv/orders/bin/kvn_my.dll: Text file busy", "File",
       "/srv/orders/bin/kvn_my.dll", "the file is in use by another program", closeIt},
      {"a file in use, Windows names the programs",
       "replace C:\\App\\kvn_my.dll: the file is in use by another program: app.exe (process 1234), svc.exe "
       "(process 88)",
       "File", "C:\\App\\kvn_my.dll",
       "the file is in use by another program: app.exe (process 1234), svc.exe (process 88)",
       "Close app.exe (process 1234), svc.exe (process 88), then deploy again."},
      {"a file in use, Windows cannot tell", "open C:\\App\\kvn_my.dll: the file is in use by another program",
       "File", "C:\\App\\kvn_my.dll", "the file is in use by another program", closeIt},
      {"no permission on POSIX", "create a file in /srv/app: Permission denied", "Folder", "/srv/app",
       "no permission to change it", mayWrite},
      {"not permitted", "chmod /srv/app/kvn_my.dll: Operation not permitted", "File", "/srv/app/kvn_my.dll",
       "no permission to change it", mayWrite},
      {"no permission on Windows", "open C:\\Windows\\kvn_my.dll: Access is denied.", "File",
       "C:\\Windows\\kvn_my.dll", "no permission to change it", mayWrite},
      {"a read-only disk", "create a file in /mnt/cd: Read-only file system", "Folder", "/mnt/cd",
       "the disk is read-only", "Choose a folder on a disk you may write to."},
      {"a full disk", "write /srv/app/lib/big.bin: No space left on device", "File", "/srv/app/lib/big.bin",
       "the disk is full", freeSpace},
      {"a full disk on Windows", "write D:\\App\\big.bin: There is not enough space on the disk.", "File",
       "D:\\App\\big.bin", "the disk is full", freeSpace},
      {"a quota", "write /home/ann/app/big.bin: Disk quota exceeded", "File", "/home/ann/app/big.bin",
       "your share of the disk is used up", "Free some of your space on the disk, then deploy again."},
      {"something in the way of a folder", "mkdir /srv/app/lib: File exists", "Folder", "/srv/app/lib",
       "something else stands in its place", "Move it out of the way, then deploy again."},
      {"a folder held by another deployment",
       "another deployment into /srv/app is still running; gave up waiting after 120 s", "Folder", "/srv/app",
       "another deployment into this folder is still running", "Try again when it has finished."},
      {"a path that holds a reason's words and a colon", "open /srv/Permission denied: x/a.dll: Text file busy",
       "File", "/srv/Permission denied: x/a.dll", "the file is in use by another program", closeIt},
      {"a cause the tool does not know keeps the system's words", "read /opt/tool/files/x64/a.dll: Input/output error",
       "File", "/opt/tool/files/x64/a.dll", "Input/output error", ""},
      {"a refused target names no file", "target path lies inside the payload", "File", "",
       "target path lies inside the payload", ""},
      {"a control character in a path is shown, not obeyed", "open /srv/new\nline/a.dll: Text file busy", "File",
       "/srv/new\xEF\xBF\xBDline/a.dll", "the file is in use by another program", closeIt},
  };
  for (const WordingCase& c : cases) {
    const FailureWording wording = describeFailure(c.message);
    EXPECT_EQ(wording.place, c.place) << c.name;
    EXPECT_EQ(wording.file, c.file) << c.name;
    EXPECT_EQ(wording.cause, c.cause) << c.name;
    EXPECT_EQ(wording.advice, c.advice) << c.name;
    // None of these messages reports a failed undo, so each must say the target is as it was.
    EXPECT_TRUE(wording.targetAsItWas) << c.name;
  }
}

// The text after "; the target could not be put back as it was: " becomes notPutBack and clears
// targetAsItWas, while the part before it still gives the file and cause. The dialog then adds a
// "Not put back:" line. The terminal line is the message as given, with "deployment failed: " in
// front.
TEST(FailureWording, AnUndoThatLeftChangesSaysWhatWasNotPutBack) {
  const std::string message =
      "write /srv/app/a.dll: No space left on device; the target could not be put back as it was: "
      "/srv/app/b.dll was not put back; its old content is kept as /srv/app/.kvn-1 (rename: Permission denied)";
  const FailureWording wording = describeFailure(message);
  EXPECT_FALSE(wording.targetAsItWas);
  EXPECT_EQ(wording.file, "/srv/app/a.dll");
  EXPECT_EQ(wording.cause, "the disk is full");
  EXPECT_EQ(wording.notPutBack,
            "/srv/app/b.dll was not put back; its old content is kept as /srv/app/.kvn-1 (rename: Permission denied)");
  EXPECT_EQ(failureDialogText(message),
            "The deployment failed; the target could not be put back as it was.\n"
            "\n"
            "File: /srv/app/a.dll\n"
            "Cause: the disk is full\n"
            "Not put back: /srv/app/b.dll was not put back; its old content is kept as /srv/app/.kvn-1 (rename: "
            "Permission denied)\n"
            "\n"
            "Free some space on the disk, then deploy again.");
  EXPECT_EQ(failureLine(message), "deployment failed: " + message);
}

// The dialog leaves out the File line when there is no file and the advice paragraph when there is
// no advice. The terminal line adds "; the target is as it was" unless the message already ends
// with those words, and a tab in a path is replaced by the escaped bytes.
TEST(FailureWording, TheDialogAndTheLineSayWhetherTheTargetIsAsItWas) {
  EXPECT_EQ(failureDialogText("open /srv/orders/bin/kvn_my.dll: Text file busy"),
            "The deployment failed; the target is as it was.\n"
            "\n"
            "File: /srv/orders/bin/kvn_my.dll\n"
            "Cause: the file is in use by another program\n"
            "\n"
            "Close the program that uses it, then deploy again.");
  EXPECT_EQ(failureDialogText("read /opt/a.dll: Input/output error"),
            "The deployment failed; the target is as it was.\n\nFile: /opt/a.dll\nCause: Input/output error");
  EXPECT_EQ(failureDialogText("target path names a device"),
            "The deployment failed; the target is as it was.\n\nCause: target path names a device");

  EXPECT_EQ(failureLine("open /srv/a\tb/kvn_my.dll: Text file busy"),
            "deployment failed: open /srv/a\xEF\xBF\xBD" "b/kvn_my.dll: Text file busy; the target is as it was");
  EXPECT_EQ(failureLine("copy interrupted, the target is as it was"),
            "deployment failed: copy interrupted, the target is as it was");
}

// One file gives "file" rather than "files". An empty log path gives "not logged", and a newline
// in the target is replaced by the escaped bytes.
TEST(SuccessLine, NamesTheEditionTheTargetTheFilesAndTheLog) {
  EXPECT_EQ(successLine("unicode", "/srv/app", 23, "/opt/tool/kvn_deployment.log"),
            "deployed unicode into /srv/app: 23 files, logged in /opt/tool/kvn_deployment.log");
  EXPECT_EQ(successLine("unicode", "/srv/app", 1, "/opt/tool/kvn_deployment.log"),
            "deployed unicode into /srv/app: 1 file, logged in /opt/tool/kvn_deployment.log");
  EXPECT_EQ(successLine("unicode", "/srv/new\nline", 2, ""), "deployed unicode into /srv/new\xEF\xBF\xBDline: 2 files, not logged");
}

}  // namespace
}  // namespace kvn
