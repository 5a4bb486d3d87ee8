#include "install/deployment.tool/util_outcome.h"

#include <array>

#include "base/terminal_text.h"
#include "transaction/tree_copy.h"

namespace kvn {

namespace {

// The engine's words after a failure whose undo left changes behind, before the list of them.
constexpr std::string_view notPutBackMark = "; the target could not be put back as it was: ";
// The wait for another deployment that gave up: "another deployment into <folder> is still
// running; gave up waiting after <n> s".
constexpr std::string_view heldStart = "another deployment into ";
constexpr std::string_view heldEnd = " is still running; gave up waiting after ";

enum class Kind { InUse, Denied, ReadOnly, Full, Quota, InTheWay };

// The systems' own words for the common causes: the POSIX C library's and the English Windows ones
// (the platform asks Windows for English first); a file in use on Windows is said by the platform.
struct KnownReason {
  std::string_view words;
  Kind kind;
};
constexpr std::array<KnownReason, 12> knownReasons{{
    {"Text file busy", Kind::InUse},
    {"the file is in use by another program", Kind::InUse},
    {"Permission denied", Kind::Denied},
    {"Operation not permitted", Kind::Denied},
    {"Access is denied.", Kind::Denied},
    {"Read-only file system", Kind::ReadOnly},
    {"The media is write protected.", Kind::ReadOnly},
    {"No space left on device", Kind::Full},
    {"There is not enough space on the disk.", Kind::Full},
    {"Disk quota exceeded", Kind::Quota},
    {"File exists", Kind::InTheWay},
    {"Cannot create a file when that file already exists.", Kind::InTheWay},
}};

// Operations of more than one word; any other operation is the message's first word.
constexpr std::array<std::string_view, 3> longOperations{"create a file in ", "read the access list of ",
                                                         "set the access list of "};
// Operations on a folder, so the dialog says "Folder".
constexpr std::array<std::string_view, 2> folderOperations{"create a file in ", "mkdir "};

std::string visible(std::string_view text) { return base::visibleText(text); }

// Where the path begins in "<operation> <path>: ...", and whether the operation names a folder.
std::size_t pathStart(std::string_view message, bool& isFolder) {
  for (std::string_view operation : folderOperations) isFolder = isFolder || message.starts_with(operation);
  for (std::string_view operation : longOperations) {
    if (message.starts_with(operation)) return operation.size();
  }
  const std::size_t blank = message.find(' ');
  return blank == std::string_view::npos ? message.size() : blank + 1;
}

// What the user is told for each common cause; a file in use names the programs where it can.
struct CauseWording {
  Kind kind;
  std::string_view cause;
  std::string_view advice;
};
constexpr std::array<CauseWording, 6> causeWordings{{
    {Kind::InUse, "the file is in use by another program", "Close the program that uses it, then deploy again."},
    {Kind::Denied, "no permission to change it",
     "Choose a folder you may write to, or run the tool as administrator or root."},
    {Kind::ReadOnly, "the disk is read-only", "Choose a folder on a disk you may write to."},
    {Kind::Full, "the disk is full", "Free some space on the disk, then deploy again."},
    {Kind::Quota, "your share of the disk is used up", "Free some of your space on the disk, then deploy again."},
    {Kind::InTheWay, "something else stands in its place", "Move it out of the way, then deploy again."},
}};

void describeKnown(Kind kind, std::string_view programs, FailureWording& wording) {
  for (const CauseWording& known : causeWordings) {
    if (known.kind != kind) continue;
    wording.cause = known.cause;
    wording.advice = known.advice;
  }
  if (kind == Kind::InUse && !programs.empty()) {
    wording.cause += ": " + visible(programs);
    wording.advice = "Close " + visible(programs) + ", then deploy again.";
  }
}

}  // namespace

FailureWording describeFailure(std::string_view message) {
  FailureWording wording;
  if (const std::size_t mark = message.find(notPutBackMark); mark != std::string_view::npos) {
    wording = describeFailure(message.substr(0, mark));
    wording.targetAsItWas = false;
    wording.notPutBack = visible(message.substr(mark + notPutBackMark.size()));
    return wording;
  }
  wording.place = "File";

  if (message.starts_with(heldStart)) {
    if (const std::size_t end = message.rfind(heldEnd); end != std::string_view::npos && end > heldStart.size()) {
      wording.place = "Folder";
      wording.file = visible(message.substr(heldStart.size(), end - heldStart.size()));
      wording.cause = "another deployment into this folder is still running";
      wording.advice = "Try again when it has finished.";
      return wording;
    }
  }

  // The reason is the last known one after ": " (a path may hold a reason's words too), followed by
  // the end or, for a file in use, by the programs that hold it.
  bool isFolder = false;
  const std::size_t start = pathStart(message, isFolder);
  std::size_t best = std::string_view::npos;
  const KnownReason* found = nullptr;
  for (const KnownReason& reason : knownReasons) {
    const std::string said = ": " + std::string(reason.words);
    for (std::size_t at = message.rfind(said); at != std::string_view::npos && at >= start;
         at = at == 0 ? std::string_view::npos : message.rfind(said, at - 1)) {
      const std::size_t after = at + said.size();
      const bool ends = after == message.size() || (reason.kind == Kind::InUse && message.substr(after).starts_with(": "));
      if (ends && (best == std::string_view::npos || at > best)) {
        best = at;
        found = &reason;
      }
      if (ends) break;
    }
  }
  if (found != nullptr) {
    wording.place = isFolder ? "Folder" : "File";
    wording.file = visible(message.substr(start, best - start));
    const std::size_t after = best + 2 + found->words.size();
    describeKnown(found->kind, after < message.size() ? message.substr(after + 2) : std::string_view(), wording);
    return wording;
  }

  // Not a cause the tool knows: the system's words. A message of the form "<operation> <path>: <reason>"
  // still names its file.
  const std::size_t colon = message.rfind(": ");
  if (colon != std::string_view::npos && colon > start && start < message.size()) {
    wording.place = isFolder ? "Folder" : "File";
    wording.file = visible(message.substr(start, colon - start));
    wording.cause = visible(message.substr(colon + 2));
  } else {
    wording.cause = visible(message);  // a fixed text of the tool, such as a refused target
  }
  return wording;
}

std::string failureDialogText(std::string_view message) {
  const FailureWording wording = describeFailure(message);
  std::string text = wording.targetAsItWas ? "The deployment failed; the target is as it was.\n"
                                           : "The deployment failed; the target could not be put back as it was.\n";
  text += "\n";
  if (!wording.file.empty()) text += wording.place + ": " + wording.file + "\n";
  text += "Cause: " + wording.cause + "\n";
  if (!wording.targetAsItWas) text += "Not put back: " + wording.notPutBack + "\n";
  if (!wording.advice.empty()) text += "\n" + wording.advice;
  if (text.back() == '\n') text.pop_back();
  return text;
}

std::string failureLine(std::string_view message) {
  std::string line = "deployment failed: " + visible(message);
  // The engine's own words already say what became of the target after an interruption or a
  // failed undo.
  if (message != transaction::interruptedText && message.find(notPutBackMark) == std::string_view::npos) {
    line += "; the target is as it was";
  }
  return line;
}

std::string successLine(std::string_view edition, std::string_view target, std::size_t files,
                        std::string_view logPath) {
  std::string line = "deployed " + visible(edition) + " into " + visible(target) + ": " + std::to_string(files) +
                     (files == 1 ? " file" : " files");
  line += logPath.empty() ? ", not logged" : ", logged in " + visible(logPath);
  return line;
}

}  // namespace kvn
