#include "transaction/tree_copy.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/path.h"
#include "platform/stop_request.h"
#include "transaction/copy_plan.h"
#include "transaction/journal.h"

namespace transaction {

namespace {

using platform::Cause;
using platform::FileSystem;
using platform::Folder;
using platform::Handle;
using platform::Replace;

constexpr std::uint64_t progressStep = std::uint64_t{1} << 20;
// How often a waiting copy looks again whether the folder it waits for is free.
constexpr std::chrono::milliseconds lockPoll{50};
constexpr std::size_t compareChunk = std::size_t{64} << 10;
// Fresh names tried for a temporary entry before a folder that says every one is taken fails the run.
constexpr int nameTries = 100;
// The longest entry name the file systems take (bytes; Windows counts UTF-16 units, never fewer).
constexpr std::size_t nameLimit = 255;
constexpr std::string_view gaveUpText = "; gave up waiting after ";
constexpr const char* temporaryPrefix = ".kvn-tmp-";
constexpr const char* keptPrefix = ".kvn-kept-";

base::Error interrupted() { return base::Error::failure(interruptedText); }

bool stopped() { return platform::stopReason() != 0; }

// A number no other name of this process has had.
std::string nextNumber(const platform::ProcessIdentity& me) {
  static std::atomic<unsigned> counter{0};
  return std::to_string(me.number) + "-" + std::to_string(counter++);
}

// `name` cut to the limit, never inside a UTF-8 character.
std::string cutToLimit(std::string name) {
  if (name.size() <= nameLimit) return name;
  std::size_t end = nameLimit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

// Closes a handle of `files` when it goes out of scope, unless closed before (which reports).
class OpenFile {
 public:
  OpenFile(FileSystem& files, Handle handle, std::string path) : files_(files), handle_(handle), path_(std::move(path)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_.open()) files_.close(handle_, path_);
  }
  Handle get() const { return handle_; }
  base::Error close() { return files_.close(std::exchange(handle_, Handle{}), path_); }

 private:
  FileSystem& files_;
  Handle handle_;
  std::string path_;
};

// A payload file opened for reading, never through a link: the path messages name it by, its status
// (the length the copy expects), and the handle, closed when this goes out of scope. `opened.error`
// tells a file that could not be opened.
struct PayloadFile {
  PayloadFile(FileSystem& files, const Folder& folder, const std::string& name)
      : path(platform::entryPath(folder, name)), opened(files.openForReading(folder, name)), in(files, opened.handle, path) {}
  const platform::FileStatus& status() const { return opened.status; }

  const std::string path;
  const platform::Opened opened;
  OpenFile in;
};

// The folders of a walk, closed when it goes out of scope (or handed on).
class WalkHeld {
 public:
  explicit WalkHeld(FileSystem& files) : files_(files) {}
  WalkHeld(const WalkHeld&) = delete;
  WalkHeld& operator=(const WalkHeld&) = delete;
  ~WalkHeld() { reset(); }
  void reset(platform::Walked walked = {}) {
    for (Folder& folder : walked_.folders) files_.closeFolder(folder);
    walked_ = std::move(walked);
  }
  const platform::Walked& get() const { return walked_; }
  // Closes the folders below the first `count`; what the walk says of the rest of the path no longer
  // holds, so it is walked again before it is used.
  void keepFirst(std::size_t count) {
    while (walked_.folders.size() > count) {
      files_.closeFolder(walked_.folders.back());
      walked_.folders.pop_back();
    }
  }
  // The last folder taken out of the walk, to be closed by the caller; the others closed now.
  Folder takeLast() {
    Folder last = walked_.folders.back();
    walked_.folders.pop_back();
    reset();
    return last;
  }

 private:
  FileSystem& files_;
  platform::Walked walked_;
};

// The failure with its leading "<operation> <path>" told in other words; the system's reason kept.
base::Error reworded(const base::Error& error, const std::string& said, const std::string& instead) {
  if (error.message().rfind(said + ": ", 0) != 0) return error;
  return base::Error::failure(instead + error.message().substr(said.size()));
}

// A failure that names the temporary file a destination's content was written to names the
// destination instead: the temporary name means nothing to the user, and it is gone once undone.
base::Error namedByDestination(const base::Error& error, const std::string& temporary, const std::string& destination) {
  const std::string& text = error.message();
  const std::size_t at = text.find(temporary);
  if (error.ok() || at == std::string::npos) return error;
  return base::Error::failure(text.substr(0, at) + destination + text.substr(at + temporary.size()));
}

// What an undo could not do, as the failure says it: the first few entries, then how many more. An
// undo refused across a wide tree would otherwise put megabytes on standard error and in the dialog;
// the journal it leaves names every entry for the next run.
constexpr std::size_t listedAtMost = 10;

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t at = 0; at < parts.size() && at < listedAtMost; ++at) text += (at == 0 ? "" : "; ") + parts[at];
  if (parts.size() > listedAtMost) text += "; and " + std::to_string(parts.size() - listedAtMost) + " more";
  return text;
}

base::Error replacedFolder(const std::string& path) {
  return base::Error::failure("open " + path + ": the folder was moved or replaced while the deployment ran");
}

// The records of a journal that took effect: a record cancelled by the one after it is dropped.
std::vector<Record> effective(const std::vector<Record>& records) {
  std::vector<Record> kept;
  for (const Record& record : records) {
    if (record.kind == RecordKind::Cancelled) {
      if (!kept.empty() && kept.back().kind != RecordKind::Folder) kept.pop_back();
      continue;
    }
    kept.push_back(record);
  }
  return kept;
}

}  // namespace

bool gaveUpWaiting(const base::Error& error) {
  return error.failed() && error.message().rfind("another deployment into ", 0) == 0 &&
         error.message().find(gaveUpText) != std::string::npos;
}

// Opens the folders that journal records name, from the locked folder down, one at a time: the last
// one opened is kept for the records after it, which mostly name the same folder.
class JournalFolders {
 public:
  JournalFolders(FileSystem& files, const Folder& root) : files_(files), root_(root) {}
  JournalFolders(const JournalFolders&) = delete;
  JournalFolders& operator=(const JournalFolders&) = delete;
  ~JournalFolders() { close(); }

  void define(const Record& record) { ways_[record.folder] = record; }

  // The folder `id`, or a failure (it is gone, or it is not the folder the journal names).
  base::Error open(int id, const Folder*& folder) {
    if (openId_ == id) {
      folder = current();
      return {};
    }
    close();
    const auto way = ways_.find(id);
    if (way == ways_.end()) return base::Error::failure("the journal of " + root_.path + " names a folder it does not describe");
    Folder here = root_;
    bool owned = false;
    const auto drop = [&](base::Error error) {
      if (owned) files_.closeFolder(here);
      return error;
    };
    for (const FolderStep& step : way->second.steps) {
      Folder next;
      if (step.link) {
        WalkHeld walked(files_);
        walked.reset(files_.followLink(here, step.name));
        if (walked.get().error.failed()) return drop(walked.get().error);
        // The last step of a folder a file's link leads to names the file: its folder is meant.
        const bool toFile = &step == &way->second.steps.back() &&
                            (walked.get().missing.size() + (walked.get().leaf.empty() ? 0 : 1)) == 1;
        if (!toFile && (!walked.get().missing.empty() || !walked.get().leaf.empty())) {
          return drop(replacedFolder(platform::entryPath(here, step.name)));
        }
        next = walked.takeLast();
      } else {
        const platform::FolderOpened opened = files_.openFolder(here, step.name);
        if (opened.error.failed()) return drop(opened.error);
        next = opened.folder;
      }
      if (owned) files_.closeFolder(here);
      here = next;
      owned = true;
    }
    if (way->second.identity.known && !(here.identity == way->second.identity)) return drop(replacedFolder(here.path));
    current_ = here;
    ownsCurrent_ = owned;
    openId_ = id;
    folder = current();
    return {};
  }

  void close() {
    if (ownsCurrent_) files_.closeFolder(current_);
    ownsCurrent_ = false;
    openId_ = -1;
  }

 private:
  const Folder* current() const { return ownsCurrent_ ? &current_ : &root_; }

  FileSystem& files_;
  const Folder& root_;
  std::map<int, Record> ways_;
  Folder current_;
  bool ownsCurrent_ = false;
  int openId_ = -1;
};

// Undoes the records of a journal, newest first; or, past its point of no return, completes the
// tidy-up. Every step is tried even when an earlier one fails; what could not be done is listed.
std::vector<std::string> settle(FileSystem& files, const Folder& root, const std::vector<Record>& all, bool interruptedRun) {
  const std::vector<Record> records = effective(all);
  const bool complete = std::any_of(records.begin(), records.end(),
                                    [](const Record& record) { return record.kind == RecordKind::Complete; });
  JournalFolders folders(files, root);
  for (const Record& record : records) {
    if (record.kind == RecordKind::Folder) folders.define(record);
  }
  std::vector<std::string> left;
  const auto in = [&](const Record& record, const Folder*& folder) {
    const base::Error opened = folders.open(record.folder, folder);
    if (opened.failed()) left.push_back(opened.message());
    return opened.ok();
  };
  // An entry removed, or already gone; else it is said to have stayed.
  const auto removedOrGone = [&](const platform::Outcome& removed, const Folder& folder, const std::string& name) {
    if (removed.failed() && removed.cause != Cause::Missing) {
      left.push_back(platform::entryPath(folder, name) + " stayed (" + removed.error.message() + ")");
    }
  };
  if (complete) {
    for (const Record& record : records) {
      const Folder* folder = nullptr;
      if (record.kind == RecordKind::Replaced) {
        if (!in(record, folder)) continue;
        const platform::Outcome removed = files.remove(*folder, record.kept);
        if (removed.failed() && removed.cause != Cause::Missing) {
          left.push_back("the old content of " + platform::entryPath(*folder, record.name) + " stays as " +
                         platform::entryPath(*folder, record.kept) + " (" + removed.error.message() + ")");
        }
      } else if (record.kind == RecordKind::Temporary) {
        if (in(record, folder)) removedOrGone(files.removeTree(*folder, record.name), *folder, record.name);
      }
    }
    return left;
  }
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const Folder* folder = nullptr;
    switch (record->kind) {
      case RecordKind::Folder:
      case RecordKind::Complete:
      case RecordKind::Cancelled: break;
      case RecordKind::FolderBits: {
        if (!in(*record, folder)) break;
        if (base::Error back = files.setBits(folder->handle, record->bits, folder->path); back.failed()) {
          left.push_back(folder->path + " keeps its new permission bits (" + back.message() + ")");
        }
        break;
      }
      case RecordKind::FileBits: {
        if (!in(*record, folder)) break;
        if (base::Error back = files.setBitsAt(*folder, record->name, record->bits); back.failed()) {
          left.push_back(platform::entryPath(*folder, record->name) + " keeps its new permission bits (" +
                         back.message() + ")");
        }
        break;
      }
      case RecordKind::InPlace:
        if (interruptedRun && in(*record, folder)) {
          left.push_back(platform::entryPath(*folder, record->name) +
                         " was being written where it stands and may hold part of the new content");
        }
        break;
      case RecordKind::Replaced: {
        if (!in(*record, folder)) break;
        // The kept file is the one copy of the old content: it stays where it is unless it is back.
        const platform::StatusResult kept = files.status(*folder, record->kept);
        if (kept.missing) break;  // never kept: nothing was replaced
        if (platform::Outcome back = files.rename(*folder, record->kept, *folder, record->name, Replace::Yes);
            back.failed()) {
          left.push_back(platform::entryPath(*folder, record->name) + " was not put back; its old content is kept as " +
                         platform::entryPath(*folder, record->kept) + " (" + back.error.message() + ")");
        }
        break;
      }
      case RecordKind::Placed:
      case RecordKind::Temporary:
        if (in(*record, folder)) removedOrGone(files.removeTree(*folder, record->name), *folder, record->name);
        break;
      case RecordKind::MadeParent:
        if (in(*record, folder)) removedOrGone(files.removeFolder(*folder, record->name), *folder, record->name);
        break;
    }
  }
  return left;
}

class TreeCopy::Run {
 public:
  Run(FileSystem& files, std::string source, std::string destination, CopyOptions options)
      : files_(files),
        source_(clean(source)),
        destination_(clean(destination)),
        options_(std::move(options)),
        me_(files.processIdentity()),
        destinationWalk_(files),
        sourceWalk_(files) {}
  ~Run() {
    closeJournal();
    closeLevels();
    releaseLocks();
  }

  bool stoppedAfterCompletion() const { return stoppedAfterCompletion_; }

  base::Error run() {
    if (base::Error locked = lockAndPlan(); locked.failed()) return locked;
    progress_.filesTotal = plan_.files.size();
    progress_.bytesTotal = plan_.bytesTotal;
    prepareTree();

    base::Error result = openJournal();
    if (result.ok()) result = stageEverything();
    if (result.ok() && options_.durable) result = flush();
    if (result.ok()) result = placeEverything();
    if (result.ok()) result = writeEverythingInPlace();
    if (result.ok() && options_.durable) result = flush();
    if (result.ok()) result = journal(makeRecord(RecordKind::Complete));
    if (result.failed()) return rolledBack(result);
    // The point of no return: the new content stands and is durable; a stop no longer undoes it.
    stoppedAfterCompletion_ = stopped();
    closeLevels();
    const std::vector<std::string> left = settle(files_, root(), records_, false);
    for (const std::string& line : left) note(line);
    if (left.empty()) removeJournal();
    changeBits();
    progress_.currentFile.clear();
    progress_.bytesDone = progress_.bytesTotal;
    report();
    return {};
  }

 private:
  // Cleaned once where the system takes ".." by its text (Windows); on POSIX left as it is, for the
  // walk to take as the system does (a link before a ".." followed first). Empty stays empty.
  static std::string clean(const std::string& path) {
    if (path.empty() || base::nativePathStyle() == base::PathStyle::Posix) return path;
    return base::cleanPath(path);
  }

  struct HeldLock {
    platform::FileIdentity identity;
    Handle handle;
  };
  struct Staged {
    std::string temporary;  // empty once placed, or when the file is not staged
    bool inPlace = false;   // the folder takes no new file: written where it stands, last
    bool leftAsIs = false;  // held by another program and already the same: not written
  };
  // One folder of the branch the copy is in: the destination folder and its payload folder.
  struct Level {
    int index = 0;
    Folder destination;
    Folder source;
    bool ownsDestination = false;
    bool ownsSource = false;
    unsigned bits = 0;  // the destination's permission bits when opened
  };
  enum class Pass { Stage, Place, InPlace, Bits };

  const Folder& root() const { return destinationWalk_.get().folders.back(); }
  const PlannedFolder& planned(int index) const { return plan_.folders[static_cast<std::size_t>(index)]; }

  void note(const std::string& line) {
    if (options_.onNote) options_.onNote(line);
  }

  // --- Locks ---

  // Tries once to lock `folder`; a folder this run holds already passes.
  FolderEntryAnswer take(const Folder& folder, platform::LockKind kind) {
    const bool held = std::any_of(locks_.begin(), locks_.end(),
                                  [&](const HeldLock& each) { return each.identity == folder.identity; });
    if (held && folder.identity.known) return {};
    const platform::FolderLock lock = files_.lock(folder, kind);
    if (lock.error.failed()) return {lock.error, false};
    if (lock.busy) return {{}, true};
    unlocked_ = unlocked_ || lock.unlocked;
    locks_.push_back({folder.identity, lock.handle});
    return {};
  }

  void releaseLocks() {
    for (auto lock = locks_.rbegin(); lock != locks_.rend(); ++lock) files_.unlock(lock->handle);
    locks_.clear();
  }

  // Walks the payload's path and the destination's, locks the destination's deepest existing folder
  // (and those above it, shared), settles what a dead run left there or above it, and plans with each
  // folder a link leads to locked as the plan comes to it. A folder another run holds makes it give
  // back every lock (so two runs never wait for each other), wait until that folder is free, and
  // begin again.
  base::Error lockAndPlan() {
    sourceWalk_.reset(files_.openPath(source_));
    const platform::Walked& source = sourceWalk_.get();
    if (source.error.failed()) return source.error;
    if (!source.missing.empty()) {
      const platform::StatusResult missing = files_.status(source.folders.back(), source.missing.front());
      if (missing.error.ok()) return platform::refusal("stat", source_, platform::Refusal::Exists);
      // Named as the user named it: the first missing folder on the way says little.
      return reworded(missing.error, "stat " + platform::entryPath(source.folders.back(), source.missing.front()),
                      "stat " + source_);
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.lockWait;
    while (true) {
      if (stopped()) return interrupted();
      destinationWalk_.reset(files_.openPath(destination_));
      const platform::Walked& walked = destinationWalk_.get();
      if (walked.error.failed()) return walked.error;
      std::string busy;
      for (std::size_t i = 0; i < walked.folders.size() && busy.empty(); ++i) {
        const bool last = i + 1 == walked.folders.size();
        const FolderEntryAnswer answer =
            take(walked.folders[i], last ? platform::LockKind::Exclusive : platform::LockKind::Shared);
        if (answer.error.failed()) return answer.error;
        if (answer.busy) busy = walked.folders[i].path;
      }
      if (busy.empty()) {
        if (unlocked_ && !toldUnlocked_) {
          toldUnlocked_ = true;
          note("the file system of " + root().path + " keeps no locks; the deployment runs without a lock");
        }
        if (base::Error settled = settleDeadRuns(root()); settled.failed()) return settled;
        if (const std::optional<std::size_t> above = aboveWithDeadRun()) {
          // Settled under locks taken again; then the path is walked again from the top, since the
          // undo may have removed folders on it.
          releaseLocks();
          if (base::Error settled = settleAbove(*above, busy); settled.failed()) return settled;
          if (busy.empty()) {
            releaseLocks();
            continue;
          }
        } else {
          plan_ = planCopy(files_, source.folders.back(), source.leaf, walked, destination_,
                           [this](const Folder& folder) { return take(folder, platform::LockKind::Exclusive); });
          if (plan_.busyFolder.empty()) return plan_.error;
          busy = plan_.busyFolder;
        }
      }
      releaseLocks();
      if (base::Error waited = waitAWhile(busy, deadline); waited.failed()) return waited;
    }
  }

  base::Error waitAWhile(const std::string& folder, std::chrono::steady_clock::time_point deadline) {
    progress_.waitingFor = folder;
    report();
    progress_.waitingFor.clear();
    if (stopped()) return interrupted();
    if (options_.stopWaiting && options_.stopWaiting()) return base::Error::failure(waitStoppedText);
    if (std::chrono::steady_clock::now() >= deadline) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.lockWait).count();
      return base::Error::failure("another deployment into " + folder + " is still running" + std::string(gaveUpText) +
                                  std::to_string(seconds) + " s");
    }
    std::this_thread::sleep_for(lockPoll);
    return {};
  }

  // --- What a dead run left ---

  struct DeadRun {
    std::string journalName;
    JournalText journal;
  };

  // The journals in `folder` whose runs are gone. A run keeps its journal in the folder it holds
  // exclusive, so under a lock of it (shared or exclusive) every journal there is a dead run's;
  // without locks, only one whose process has ended.
  base::Error deadRuns(const Folder& folder, std::vector<DeadRun>& found) {
    const platform::ListResult listing = files_.list(folder);
    if (listing.error.failed()) return listing.error;
    for (const platform::FolderEntry& entry : listing.entries) {
      if (entry.kind != platform::FileKind::Regular || entry.name.rfind(journalPrefix, 0) != 0) continue;
      std::optional<JournalText> journal = readJournal(folder, entry.name);
      if (!journal) continue;
      if (unlocked_ && files_.processAlive(journal->owner)) continue;
      found.push_back({entry.name, std::move(*journal)});
    }
    return {};
  }

  // The journals of dead runs in `folder`, which this run holds exclusive: each undone (or, past its
  // point of no return, tidied up), said in one line, and removed. A journal whose undo left something
  // is kept for the next run, and this one fails: the target is not what any run left.
  base::Error settleDeadRuns(const Folder& folder) {
    std::vector<DeadRun> dead;
    if (base::Error listed = deadRuns(folder, dead); listed.failed()) return listed;
    for (const DeadRun& run : dead) {
      const std::vector<Record>& records = run.journal.records;
      if (!unlocked_ && records.empty()) {
        // Made, then its run died before it said a word: nothing to undo.
        if (platform::Outcome removed = files_.remove(folder, run.journalName); removed.failed()) return removed.error;
        continue;
      }
      const bool complete = std::any_of(records.begin(), records.end(),
                                        [](const Record& record) { return record.kind == RecordKind::Complete; });
      const std::vector<std::string> left = settle(files_, folder, records, true);
      const std::string what = complete ? "completed" : "rolled back";
      if (!left.empty()) {
        return base::Error::failure("an interrupted deployment into " + folder.path + " could not be " + what + ": " +
                                    joined(left));
      }
      if (platform::Outcome removed = files_.remove(folder, run.journalName); removed.failed()) return removed.error;
      note("an interrupted deployment into " + folder.path + " was " + what);
    }
    return {};
  }

  // The nearest folder above the locked one that holds a dead run's journal, as the walk numbers it.
  // A run into a target that did not exist yet locked the deepest folder that existed at its time and
  // kept its journal there; killed once it had made a folder on the way (the target's top folder
  // renamed into place, or a missing folder above it), it leaves that journal above the folder the
  // next run locks. A journal lower down is newer (its folder was made after the one above was
  // locked), so settling from the locked folder upwards undoes the newest first. A folder this run
  // cannot list is passed over: a run lists the folder it locks before it keeps a journal there.
  std::optional<std::size_t> aboveWithDeadRun() {
    const std::vector<Folder>& folders = destinationWalk_.get().folders;
    for (std::size_t at = folders.size() - 1; at-- > 0;) {
      std::vector<DeadRun> dead;
      if (deadRuns(folders[at], dead).ok() && !dead.empty()) return at;
    }
    return std::nullopt;
  }

  // Settles the dead runs' journals in folder `at` of the walk, every lock given back before: that
  // folder is taken exclusive (two runs may hold it shared at once, and both would undo the same
  // journal), those above it shared. The folders below it are closed first: the undo may remove them,
  // and a folder held open cannot be removed on every system. `busy` names a folder another run holds.
  base::Error settleAbove(std::size_t at, std::string& busy) {
    destinationWalk_.keepFirst(at + 1);
    const std::vector<Folder>& folders = destinationWalk_.get().folders;
    for (std::size_t i = 0; i <= at; ++i) {
      const FolderEntryAnswer answer = take(folders[i], i == at ? platform::LockKind::Exclusive : platform::LockKind::Shared);
      if (answer.error.failed()) return answer.error;
      if (answer.busy) {
        busy = folders[i].path;
        return {};
      }
    }
    return settleDeadRuns(folders[at]);
  }

  std::optional<JournalText> readJournal(const Folder& folder, const std::string& name) {
    const platform::Opened opened = files_.openForReading(folder, name);
    if (opened.error.failed()) return std::nullopt;
    const std::string path = platform::entryPath(folder, name);
    OpenFile file(files_, opened.handle, path);
    // Only a journal this user or root wrote is followed: another user's file of that name is theirs.
    const std::int64_t owner = opened.status.owner;
    if (owner != -1 && owner != 0 && owner != files_.user().id) return std::nullopt;
    std::string text;
    std::vector<char> buffer(compareChunk);
    while (true) {
      std::size_t got = 0;
      if (files_.read(file.get(), path, buffer.data(), buffer.size(), got).failed()) return std::nullopt;
      if (got == 0) break;
      text.append(buffer.data(), got);
    }
    // An empty file of the journal's exact naming is one whose run died before it wrote its first line.
    if (text.empty() && journalNumbered(name)) return JournalText{};
    return parseJournal(text);
  }

  static bool journalNumbered(const std::string& name) {
    const std::string rest = name.substr(std::string(journalPrefix).size());
    const std::size_t dash = rest.find('-');
    const auto digits = [](const std::string& text) {
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
  }

  // --- The journal of this run ---

  base::Error openJournal() {
    platform::Opened made;
    for (int tries = 0; tries < nameTries; ++tries) {
      journalName_ = std::string(journalPrefix) + nextNumber(me_);
      made = files_.createFile(root(), journalName_, 0600);
      if (made.error.ok() || made.cause != Cause::Exists) break;
    }
    // A folder that takes no new file (its files written where they stand) keeps no journal either.
    if (made.error.failed() && made.cause == Cause::Denied) return {};
    if (made.error.failed()) return reworded(made.error, "open " + platform::entryPath(root(), journalName_),
                                             "create a file in " + root().path);
    journal_ = made.handle;
    return files_.write(journal_, platform::entryPath(root(), journalName_), journalHeader(me_));
  }

  base::Error journal(Record record) {
    if (record.kind != RecordKind::Folder && record.kind != RecordKind::Complete && record.kind != RecordKind::Cancelled) {
      if (base::Error defined = defineFolder(record.folder); defined.failed()) return defined;
    }
    // Kept only once the journal holds it: a completion the journal could not take is undone.
    if (base::Error failed = written(record); failed.failed()) return failed;
    records_.push_back(record);
    return {};
  }

  // The record that names folder `id` (a plan folder, or a folder a file's link leads to), once.
  base::Error defineFolder(int id) {
    if (std::find(defined_.begin(), defined_.end(), id) != defined_.end()) return {};
    Record folder = makeRecord(RecordKind::Folder, id);
    if (id < static_cast<int>(plan_.folders.size())) {
      for (int at = id; at > 0; at = planned(at).parent) folder.steps.insert(folder.steps.begin(), planned(at).step);
      folder.identity = identityOf(id);
    } else {
      const LinkedFolder& linked = linkedFolders_[static_cast<std::size_t>(id) - plan_.folders.size()];
      for (int at = linked.folder; at > 0; at = planned(at).parent) folder.steps.insert(folder.steps.begin(), planned(at).step);
      folder.steps.push_back({true, linked.link});
      folder.identity = linked.identity;
    }
    defined_.push_back(id);
    records_.push_back(folder);
    return written(folder);
  }

  base::Error written(const Record& record) {
    if (!journal_.open()) return {};
    return files_.write(journal_, platform::entryPath(root(), journalName_), encodeRecord(record));
  }

  // The identity of an open plan folder, as it was opened in this run.
  platform::FileIdentity identityOf(int index) const {
    for (const Level& level : levels_) {
      if (level.index == index) return level.destination.identity;
    }
    return planned(index).identity;
  }

  // A step that did not change anything: its record is cancelled.
  void cancelLast() {
    records_.push_back(makeRecord(RecordKind::Cancelled));
    written(records_.back());
  }

  void closeJournal() {
    if (journal_.open()) files_.close(std::exchange(journal_, Handle{}), journalName_);
  }

  void removeJournal() {
    if (!journal_.open()) return;
    closeJournal();
    if (platform::Outcome removed = files_.remove(root(), journalName_); removed.failed()) note(removed.error.message());
  }

  // A free name for a new entry of `folder`, journaled before the entry is made.
  base::Error freeName(const Folder& folder, int id, const std::string& prefix, const std::string& suffix,
                       RecordKind kind, std::string& name) {
    for (int tries = 0; tries < nameTries; ++tries) {
      name = cutToLimit(prefix + nextNumber(me_) + suffix);
      const platform::StatusResult there = files_.status(folder, name);
      if (there.error.ok()) continue;
      if (!there.missing) return there.error;
      return journal(makeRecord(kind, id, name));
    }
    return base::Error::failure("create a file in " + folder.path + ": every name tried is taken");
  }

  // --- The branch the copy is in ---

  // Moves to plan folder `index` from where the copy stands: folders left on the way (their subtree
  // done) are closed, each after `leaving` (post order); folders on the way down opened from their
  // parents (made first in the Stage pass) and compared with what the plan saw.
  base::Error moveTo(int index, Pass pass) {
    std::vector<int> way;
    for (int at = index; at >= 0; at = planned(at).parent) way.insert(way.begin(), at);
    std::size_t common = 0;
    while (common < levels_.size() && common < way.size() && levels_[common].index == way[common]) ++common;
    while (levels_.size() > common) {
      if (base::Error left = leave(pass); left.failed()) return left;
    }
    for (std::size_t at = levels_.size(); at < way.size(); ++at) {
      if (base::Error entered = enter(way[at], pass); entered.failed()) return entered;
    }
    return {};
  }

  base::Error enter(int index, Pass pass) {
    const PlannedFolder& folder = planned(index);
    Level level;
    level.index = index;
    if (index == 0) {
      level.destination = root();
    } else {
      const Level& parent = levels_.back();
      if (base::Error opened = openDestination(parent, folder, index, pass, level); opened.failed()) return opened;
      level.ownsDestination = true;
    }
    if (index == plan_.sourceRoot) {
      level.source = sourceWalk_.get().folders.back();
    } else if (folder.mirrored) {
      {
        const platform::FolderOpened opened = files_.openFolder(levels_.back().source, folder.step.name);
        if (opened.error.failed()) {
          if (level.ownsDestination) files_.closeFolder(level.destination);
          return opened.error;
        }
        level.source = opened.folder;
        level.ownsSource = true;
      }
    }
    levels_.push_back(level);
    return {};
  }

  base::Error openDestination(const Level& parent, const PlannedFolder& folder, int index, Pass pass, Level& level) {
    std::string name = folder.step.name;
    if (folder.kind != FolderKind::Existing && pass == Pass::Stage) {
      if (folder.kind == FolderKind::NewTop) {
        if (base::Error named = freeName(parent.destination, parent.index, temporaryPrefix, "", RecordKind::Temporary, name);
            named.failed()) {
          return named;
        }
        staged_[static_cast<std::size_t>(index)] = name;
      } else if (folder.kind == FolderKind::MissingParent) {
        if (base::Error journaled = journal(makeRecord(RecordKind::MadeParent, parent.index, name)); journaled.failed()) {
          return journaled;
        }
      }
      if (platform::Outcome made = files_.makeFolder(parent.destination, name, plan_.newFolderPermissions); made.failed()) {
        if (folder.kind != FolderKind::New) cancelLast();  // inside a new subtree it has no record of its own
        return namedByDestination(made.error, platform::entryPath(parent.destination, name), folder.path);
      }
    } else if (folder.kind == FolderKind::NewTop) {
      name = staged_[static_cast<std::size_t>(index)];
    }
    if (folder.step.link) {
      WalkHeld walked(files_);
      walked.reset(files_.followLink(parent.destination, name));
      if (walked.get().error.failed()) return walked.get().error;
      if (!walked.get().missing.empty() || !walked.get().leaf.empty()) return replacedFolder(folder.path);
      level.destination = walked.takeLast();
    } else {
      const platform::FolderOpened opened = files_.openFolder(parent.destination, name);
      if (opened.error.failed()) {
        return opened.cause == Cause::NotFolder ? replacedFolder(folder.path)
                                                : namedByDestination(opened.error, platform::entryPath(parent.destination, name), folder.path);
      }
      level.destination = opened.folder;
      level.bits = opened.status.permissions;
    }
    level.destination.path = folder.path;
    if (folder.kind == FolderKind::Existing && !(level.destination.identity == folder.identity)) {
      files_.closeFolder(level.destination);
      return replacedFolder(folder.path);
    }
    if (folder.kind == FolderKind::MissingParent && pass == Pass::Stage) madeIdentity_[index] = level.destination.identity;
    if (folder.kind == FolderKind::MissingParent && pass != Pass::Stage &&
        !(level.destination.identity == madeIdentity_[index])) {
      files_.closeFolder(level.destination);
      return replacedFolder(folder.path);
    }
    return {};
  }

  base::Error leave(Pass pass) {
    Level& level = levels_.back();
    const PlannedFolder& folder = planned(level.index);
    base::Error result;
    if (pass == Pass::Stage && (folder.kind == FolderKind::New || folder.kind == FolderKind::NewTop) &&
        level.bits != (folder.permissions & 0777u)) {
      // A new folder takes the payload folder's bits once filled, so a read-only one is filled first.
      result = files_.setBits(level.destination.handle, folder.permissions, folder.path);
    } else if (pass == Pass::Place && folder.kind == FolderKind::Existing && !folder.keepsBits) {
      result = noteBits(level, folder);
    }
    if (level.ownsDestination) files_.closeFolder(level.destination);
    if (level.ownsSource) files_.closeFolder(level.source);
    levels_.pop_back();
    return result;
  }

  // A folder whose bits are to follow the payload's is noted; they change once the old files kept in
  // it are let go (a read-only folder lets nothing go).
  base::Error noteBits(const Level& level, const PlannedFolder& folder) {
    const platform::StatusResult now = files_.statusOf(level.destination.handle, folder.path);
    if (now.error.failed()) return now.error;
    if (now.status.permissions != (folder.permissions & 0777u)) pendingBits_.push_back(level.index);
    return {};
  }

  // Past the point of no return: the folders' bits, subfolders before their parents. What cannot be
  // set is said; the content stands either way.
  void changeBits() {
    for (const int index : pendingBits_) {
      if (base::Error moved = moveTo(index, Pass::Bits); moved.failed()) {
        note(moved.message());
        continue;
      }
      const PlannedFolder& folder = planned(index);
      if (base::Error set = files_.setBits(levels_.back().destination.handle, folder.permissions, folder.path); set.failed()) {
        note(folder.path + " keeps its permission bits (" + set.message() + ")");
      }
    }
    leaveAll(Pass::Bits);
    if (!pendingBits_.empty() && options_.durable) {
      if (base::Error flushed = flush(); flushed.failed()) note(flushed.message());
    }
  }

  base::Error leaveAll(Pass pass) {
    base::Error result;
    while (!levels_.empty()) {
      if (base::Error left = leave(pass); left.failed() && result.ok()) result = left;
    }
    return result;
  }

  void closeLevels() {
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
      if (level->ownsDestination) files_.closeFolder(level->destination);
      if (level->ownsSource) files_.closeFolder(level->source);
    }
    levels_.clear();
  }

  // The files and links of each folder, and the new subtrees whose tops lie in it.
  void prepareTree() {
    const std::size_t count = plan_.folders.size();
    filesOf_.assign(count, {});
    linksOf_.assign(count, {});
    topsOf_.assign(count, {});
    staged_.assign(count, {});
    madeIdentity_.assign(count, {});
    stagedFiles_.assign(plan_.files.size(), {});
    for (std::size_t i = 0; i < plan_.files.size(); ++i) filesOf_[static_cast<std::size_t>(plan_.files[i].folder)].push_back(i);
    for (std::size_t i = 0; i < plan_.links.size(); ++i) linksOf_[static_cast<std::size_t>(plan_.links[i].folder)].push_back(i);
    for (std::size_t i = 1; i < count; ++i) {
      if (plan_.folders[i].kind == FolderKind::NewTop) topsOf_[static_cast<std::size_t>(plan_.folders[i].parent)].push_back(static_cast<int>(i));
    }
  }

  bool insideNewTree(int index) const {
    const FolderKind kind = planned(index).kind;
    return kind == FolderKind::New || kind == FolderKind::NewTop;
  }

  // --- Progress ---

  void report() {
    if (options_.onProgress) options_.onProgress(progress_);
  }

  // Counts copied bytes, reports every progressStep of them, and answers whether to go on.
  platform::ChunkHandler chunkCounter(bool stoppable) {
    return [this, stoppable](std::uint64_t bytes) {
      progress_.bytesDone += bytes;
      sinceReport_ += bytes;
      if (sinceReport_ >= progressStep) {
        sinceReport_ = 0;
        report();
      }
      return !(stoppable && stopped());
    };
  }

  void fileStarts(const PlannedFile& file, const Level& level) {
    progress_.currentFile = platform::entryPath(level.source, file.sourceName.empty() ? file.name : file.sourceName);
    sinceReport_ = 0;
    report();
  }

  // --- Writing ---

  // Copies the open source into the new file and checks that the source gave what it promised: a
  // file that grew or shrank meanwhile, from empty too, fails.
  base::Error fill(const PayloadFile& source, const OpenFile& out, const std::string& written, bool stoppable) {
    const std::uint64_t size = source.status().size;
    const platform::Copied copied =
        files_.copyContent(source.in.get(), source.path, out.get(), written, size, chunkCounter(stoppable));
    if (copied.error.failed()) return stoppable && stopped() ? interrupted() : copied.error;
    if (copied.longer || copied.bytes != size) {
      return base::Error::failure("copy " + source.path + ": the file changed while it was copied");
    }
    return {};
  }

  std::string sourceName(const PlannedFile& file) const { return file.sourceName.empty() ? file.name : file.sourceName; }

  // A payload file written straight into a folder the copy makes.
  base::Error writeNew(const PlannedFile& file, const Level& level) {
    const PayloadFile source(files_, level.source, sourceName(file));
    if (source.opened.error.failed()) return source.opened.error;
    const std::string written = platform::entryPath(level.destination, file.name);
    const platform::Opened made = files_.createFile(level.destination, file.name, source.status().permissions);
    if (made.error.failed()) return made.error;
    OpenFile out(files_, made.handle, written);
    base::Error result = fill(source, out, written, true);
    if (result.ok() && options_.durable) result = files_.written(out.get(), written, source.status().size);
    if (base::Error closed = out.close(); result.ok()) result = closed;
    return result;
  }

  // Whether the destination holds exactly the bytes of the open source: lengths first, then content.
  bool sameContent(const Folder& folder, const std::string& name, const PayloadFile& source) {
    const platform::StatusResult destination = files_.status(folder, name);
    if (destination.error.failed() || destination.status.size != source.status().size) return false;
    const platform::Opened other = files_.openForReading(folder, name);
    if (other.error.failed()) return false;
    const std::string path = platform::entryPath(folder, name);
    OpenFile theirs(files_, other.handle, path);
    std::vector<char> ours(compareChunk), held(compareChunk);
    while (true) {
      std::size_t gotOurs = 0;
      if (files_.read(source.in.get(), source.path, ours.data(), ours.size(), gotOurs).failed()) return false;
      std::size_t gotHeld = 0;
      while (gotHeld < gotOurs) {
        std::size_t more = 0;
        if (files_.read(theirs.get(), path, held.data() + gotHeld, gotOurs - gotHeld, more).failed() || more == 0) {
          return false;
        }
        gotHeld += more;
      }
      if (!std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(gotOurs), held.begin())) return false;
      if (gotOurs == 0) {
        std::size_t extra = 0;
        return files_.read(theirs.get(), path, held.data(), 1, extra).ok() && extra == 0;
      }
    }
  }

  // Where a file is written: the folder of its level, or the folder its link leads to (opened again,
  // compared with what the plan saw, and held while this is in scope).
  struct FileHome {
    explicit FileHome(FileSystem& files) : files_(files) {}
    FileHome(const FileHome&) = delete;
    FileHome& operator=(const FileHome&) = delete;
    ~FileHome() {
      if (owned) files_.closeFolder(folder);
    }
    Folder folder;
    bool owned = false;
    int id = 0;  // in the journal
    std::string name;

   private:
    FileSystem& files_;
  };

  base::Error reach(const PlannedFile& file, const Level& level, FileHome& home) {
    home.name = file.name;
    home.id = level.index;
    home.folder = level.destination;
    if (!file.throughLink) return {};
    WalkHeld walked(files_);
    walked.reset(files_.followLink(level.destination, file.name));
    if (walked.get().error.failed()) return walked.get().error;
    if (walked.get().folders.empty()) return replacedFolder(file.destination);
    home.folder = walked.takeLast();
    home.owned = true;
    if (!(home.folder.identity == file.linkedFolder)) return replacedFolder(home.folder.path);
    home.name = file.linkedName;
    home.id = linkedId(file, level.index);
    return {};
  }

  // The journal's number for the folder a file's link leads to (after the plan's own numbers).
  int linkedId(const PlannedFile& file, int folder) {
    for (std::size_t i = 0; i < linkedFolders_.size(); ++i) {
      if (linkedFolders_[i].folder == folder && linkedFolders_[i].link == file.name) {
        return static_cast<int>(plan_.folders.size() + i);
      }
    }
    linkedFolders_.push_back({folder, file.name, file.linkedFolder});
    return static_cast<int>(plan_.folders.size() + linkedFolders_.size() - 1);
  }

  // A payload file's content written to a new temporary file beside its destination, with what the
  // file it replaces carries. An existing destination must take writing, as the file it stands for
  // would have to (a read-only file, a device or a pipe fails here, before anything changes).
  base::Error stage(const PlannedFile& file, const Level& level, Staged& staged) {
    const PayloadFile source(files_, level.source, sourceName(file));
    if (source.opened.error.failed()) return source.opened.error;
    FileHome home(files_);
    if (base::Error reached = reach(file, level, home); reached.failed()) return reached;
    const Folder& folder = home.folder;
    const int id = home.id;
    const std::string& name = home.name;
    platform::Opened existing;
    if (file.replacing) {
      existing = files_.openForWriting(folder, name);
      if (existing.error.failed()) {
        if (existing.cause == Cause::InUse && sameContent(folder, name, source)) {
          staged.leftAsIs = true;
          progress_.bytesDone += source.status().size;
          return {};
        }
        return existing.error;
      }
    }
    OpenFile probe(files_, existing.handle, file.destination);
    if (base::Error named = freeName(folder, id, temporaryPrefix, "", RecordKind::Temporary, staged.temporary); named.failed()) {
      return named;
    }
    const std::string temporaryPath = platform::entryPath(folder, staged.temporary);
    const platform::Opened made = files_.createFile(folder, staged.temporary, source.status().permissions);
    if (made.error.failed()) {
      const std::string tried = std::exchange(staged.temporary, std::string());
      cancelLast();
      if (file.replacing && made.cause == Cause::Denied) {
        staged.inPlace = true;  // the folder refuses new files, the file itself takes writing
        return {};
      }
      // Named by the folder: the temporary name means nothing to the user.
      return reworded(made.error, "open " + temporaryPath, "create a file in " + folder.path);
    }
    OpenFile out(files_, made.handle, temporaryPath);
    base::Error result = fill(source, out, temporaryPath, true);
    if (result.ok() && file.replacing) result = files_.carryOver(probe.get(), out.get(), file.destination);
    if (result.ok() && options_.durable) result = files_.written(out.get(), temporaryPath, source.status().size);
    if (base::Error closed = out.close(); result.ok()) result = closed;
    if (result.failed()) return namedByDestination(result, temporaryPath, file.destination);
    return {};
  }

  // Files in copy order (ascending byte order, subtree by subtree); each folder made or opened as the
  // copy comes to it.
  base::Error stageEverything() {
    std::size_t next = 0;
    for (std::size_t index = 0; index <= plan_.folders.size(); ++index) {
      const std::size_t until = index < plan_.folders.size() ? plan_.folders[index].firstFile : plan_.files.size();
      for (; next < until; ++next) {
        if (base::Error staged = stageFile(next); staged.failed()) return staged;
      }
      if (index == plan_.folders.size()) break;
      if (stopped()) return interrupted();
      if (base::Error moved = moveTo(static_cast<int>(index), Pass::Stage); moved.failed()) return moved;
      if (!insideNewTree(static_cast<int>(index))) continue;
      for (const std::size_t at : linksOf_[index]) {
        const PlannedLink& link = plan_.links[at];
        if (platform::Outcome made = files_.makeLink(link.text, levels_.back().destination, link.name); made.failed()) {
          return made.error;
        }
      }
    }
    return leaveAll(Pass::Stage);
  }

  base::Error stageFile(std::size_t at) {
    if (stopped()) return interrupted();
    const PlannedFile& file = plan_.files[at];
    if (base::Error moved = moveTo(file.folder, Pass::Stage); moved.failed()) return moved;
    const Level& level = levels_.back();
    fileStarts(file, level);
    base::Error result = insideNewTree(file.folder) ? writeNew(file, level) : stage(file, level, stagedFiles_[at]);
    if (result.ok()) ++progress_.filesDone;
    return result;
  }

  // A new name in `folder` for a new entry, journaled, then made by `place`; a place that fails
  // cancels the record.
  template <typename Place>
  base::Error placeNew(int id, const std::string& name, Place place) {
    if (base::Error journaled = journal(makeRecord(RecordKind::Placed, id, name)); journaled.failed()) return journaled;
    const platform::Outcome placed = place();
    if (placed.failed()) cancelLast();
    return placed.error;
  }

  base::Error placeFile(const PlannedFile& file, const Level& level, Staged& staged) {
    FileHome home(files_);
    if (base::Error reached = reach(file, level, home); reached.failed()) return reached;
    const Folder& folder = home.folder;
    const int id = home.id;
    const std::string& name = home.name;
    if (!file.replacing) {
      base::Error placed = placeNew(id, name, [&] {
        return files_.rename(folder, staged.temporary, folder, name, Replace::No);
      });
      if (placed.ok()) staged.temporary.clear();
      return placed;
    }
    std::string kept;
    for (int tries = 0; tries < nameTries; ++tries) {
      kept = cutToLimit(std::string(keptPrefix) + nextNumber(me_) + "-" + name);
      const platform::StatusResult there = files_.status(folder, kept);
      if (there.error.ok()) continue;
      if (!there.missing) return there.error;
      if (base::Error journaled = journal(makeRecord(RecordKind::Replaced, id, name, kept)); journaled.failed()) return journaled;
      const FileSystem::Replaced replaced = files_.replaceFile(folder, staged.temporary, name, kept);
      if (replaced.error.ok()) {
        staged.temporary.clear();
        return {};
      }
      if (!replaced.keptAside) cancelLast();
      if (replaced.keptAside || replaced.cause != Cause::Exists) return replaced.error;
    }
    return base::Error::failure("rename " + file.destination + ": every name tried for its old content is taken");
  }

  base::Error placeEverything() {
    for (std::size_t index = 0; index < plan_.folders.size(); ++index) {
      if (insideNewTree(static_cast<int>(index))) continue;
      if (stopped()) return interrupted();
      if (base::Error moved = moveTo(static_cast<int>(index), Pass::Place); moved.failed()) return moved;
      const Level& level = levels_.back();
      for (const std::size_t at : filesOf_[index]) {
        Staged& staged = stagedFiles_[at];
        if (staged.inPlace || staged.leftAsIs || staged.temporary.empty()) continue;
        if (stopped()) return interrupted();
        if (base::Error placed = placeFile(plan_.files[at], level, staged); placed.failed()) return placed;
      }
      for (const std::size_t at : linksOf_[index]) {
        if (stopped()) return interrupted();
        const PlannedLink& link = plan_.links[at];
        if (base::Error made = placeNew(level.index, link.name,
                                        [&] { return files_.makeLink(link.text, level.destination, link.name); });
            made.failed()) {
          return made;
        }
      }
      for (const int top : topsOf_[index]) {
        if (stopped()) return interrupted();
        const std::string& name = planned(top).step.name;
        if (base::Error placed = placeNew(level.index, name, [&] {
              return files_.rename(level.destination, staged_[static_cast<std::size_t>(top)], level.destination, name,
                                   Replace::No);
            });
            placed.failed()) {
          return placed;
        }
      }
      // A file held open elsewhere that already holds the payload's bytes keeps them; its bits follow
      // the payload's where they can be set.
      for (const std::size_t at : filesOf_[index]) {
        if (!stagedFiles_[at].leftAsIs) continue;
        if (base::Error bits = followBits(plan_.files[at], level); bits.failed()) return bits;
      }
    }
    return leaveAll(Pass::Place);
  }

  base::Error followBits(const PlannedFile& file, const Level& level) {
    FileHome home(files_);
    if (base::Error reached = reach(file, level, home); reached.failed()) return reached;
    const Folder& folder = home.folder;
    const int id = home.id;
    const std::string& name = home.name;
    const platform::StatusResult now = files_.status(folder, name);
    const platform::StatusResult wanted = files_.status(level.source, sourceName(file));
    base::Error result;
    if (now.error.ok() && wanted.error.ok() && now.status.permissions != wanted.status.permissions) {
      result = journal(makeRecord(RecordKind::FileBits, id, name, {}, now.status.permissions));
      // Bits that cannot be set leave the file as it is: it already holds the payload's bytes.
      if (result.ok() && files_.setBitsAt(folder, name, wanted.status.permissions).failed()) cancelLast();
    }
    return result;
  }

  // Files that cannot be put back go last, once everything that can fail first has not.
  base::Error writeEverythingInPlace() {
    const bool any = std::any_of(stagedFiles_.begin(), stagedFiles_.end(), [](const Staged& staged) { return staged.inPlace; });
    if (!any) return {};
    for (std::size_t index = 0; index < plan_.folders.size(); ++index) {
      if (insideNewTree(static_cast<int>(index))) continue;
      const bool here = std::any_of(filesOf_[index].begin(), filesOf_[index].end(),
                                    [&](std::size_t at) { return stagedFiles_[at].inPlace; });
      if (!here) continue;
      if (stopped()) return interrupted();
      if (base::Error moved = moveTo(static_cast<int>(index), Pass::InPlace); moved.failed()) return moved;
      for (const std::size_t at : filesOf_[index]) {
        if (!stagedFiles_[at].inPlace) continue;
        if (stopped()) return interrupted();
        fileStarts(plan_.files[at], levels_.back());
        if (base::Error written = writeInPlace(plan_.files[at], levels_.back()); written.failed()) return written;
      }
    }
    return leaveAll(Pass::InPlace);
  }

  // Writes the source over the existing destination where it stands: opened, emptied, written, its
  // bits set to the source's.
  base::Error writeInPlace(const PlannedFile& file, const Level& level) {
    const PayloadFile source(files_, level.source, sourceName(file));
    if (source.opened.error.failed()) return source.opened.error;
    FileHome home(files_);
    if (base::Error reached = reach(file, level, home); reached.failed()) return reached;
    const Folder& folder = home.folder;
    const int id = home.id;
    const std::string& name = home.name;
    const platform::Opened existing = files_.openForWriting(folder, name);
    if (existing.error.failed()) return existing.error;
    OpenFile out(files_, existing.handle, file.destination);
    if (base::Error journaled = journal(makeRecord(RecordKind::InPlace, id, name)); journaled.failed()) return journaled;
    writtenInPlace_.push_back({file.destination, false});
    if (base::Error emptied = files_.empty(out.get(), file.destination); emptied.failed()) return emptied;
    base::Error result = fill(source, out, file.destination, false);
    if (result.ok() && existing.status.permissions != source.status().permissions) {
      result = files_.setBits(out.get(), source.status().permissions, file.destination);
    }
    if (result.ok() && options_.durable) result = files_.written(out.get(), file.destination, source.status().size);
    if (base::Error closed = out.close(); result.ok()) result = closed;
    if (result.ok()) writtenInPlace_.back().second = true;
    return result;
  }

  base::Error flush() {
    std::vector<Handle> anchors;
    for (const HeldLock& lock : locks_) anchors.push_back(lock.handle);
    return files_.flush(anchors, root().path);
  }

  // --- Undo ---

  base::Error rolledBack(const base::Error& failure) {
    closeLevels();
    std::vector<std::string> left;
    for (const auto& [path, whole] : writtenInPlace_) {
      left.push_back(path + " was written where it stands and holds " +
                     (whole ? std::string("the new content") : std::string("part of the new content")));
    }
    std::vector<std::string> undone = settle(files_, root(), records_, false);
    left.insert(left.end(), undone.begin(), undone.end());
    // A journal whose undo is complete has nothing left to say; else the next run tries again.
    if (undone.empty() && journal_.open()) removeJournal();
    if (left.empty()) return failure;
    const std::string cause = failure.message() == interruptedText ? std::string("copy interrupted") : failure.message();
    return base::Error::failure(cause + "; the target could not be put back as it was: " + joined(left));
  }

  FileSystem& files_;
  const std::string source_;
  const std::string destination_;
  const CopyOptions options_;
  const platform::ProcessIdentity me_;
  WalkHeld destinationWalk_;
  WalkHeld sourceWalk_;
  std::vector<HeldLock> locks_;
  bool unlocked_ = false;
  bool toldUnlocked_ = false;
  CopyPlan plan_;
  CopyProgress progress_;
  std::uint64_t sinceReport_ = 0;
  std::vector<Level> levels_;
  std::vector<std::vector<std::size_t>> filesOf_;
  std::vector<std::vector<std::size_t>> linksOf_;
  std::vector<std::vector<int>> topsOf_;
  std::vector<std::string> staged_;                  // NewTop folders: their temporary names
  std::vector<platform::FileIdentity> madeIdentity_;  // MissingParent folders, as made
  std::vector<Staged> stagedFiles_;
  std::vector<int> pendingBits_;  // existing folders whose bits follow the payload's, subfolders first
  struct LinkedFolder {
    int folder;  // the plan folder that holds the link
    std::string link;
    platform::FileIdentity identity;
  };
  std::vector<LinkedFolder> linkedFolders_;  // folders reached through a file's link
  std::vector<std::pair<std::string, bool>> writtenInPlace_;  // and whether in full
  Handle journal_;
  std::string journalName_;
  std::vector<Record> records_;
  std::vector<int> defined_;
  bool stoppedAfterCompletion_ = false;
};

TreeCopy::TreeCopy(FileSystem& files, std::string source, std::string destination, CopyOptions options)
    : run_(std::make_unique<Run>(files, std::move(source), std::move(destination), std::move(options))) {}

TreeCopy::~TreeCopy() = default;

base::Error TreeCopy::run() { return run_->run(); }

bool TreeCopy::stoppedAfterCompletion() const { return run_->stoppedAfterCompletion(); }

base::Error copyTree(FileSystem& files, const std::string& source, const std::string& destination, CopyOptions options) {
  return TreeCopy(files, source, destination, std::move(options)).run();
}

}  // namespace transaction
