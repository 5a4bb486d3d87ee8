#pragma once

// The operating system's file-system steps with a test's hand in between: the Nth call of a step
// can fail (the system is not asked), and something of the test's own can run just before the Nth
// call of a step (a second deployment, a pause, a kill). Everything else reaches the real system, on
// real folders, so locks, names and contents are the system's own.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace kvn_test {

enum class Step {
  OpenPath, FollowLink, OpenFolder, Status, StatusOf, List, ReadLink, OpenForReading, OpenForWriting, CreateFile,
  CopyContent, Read, Write, Written, CarryOver, SetBits, SetBitsAt, Empty, Close, MakeFolder, MakeLink, Rename,
  ReplaceFile, Remove, RemoveFolder, RemoveTree, Lock, Flush,
};

// Thrown by a FaultyFileSystem that was told to die: the run it serves ends there, as a process that
// was killed ends, without its undo. The test catches it and drops the run.
struct Death {};

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& real = platform::systemFileSystem()) : real_(real) {}

  // The `nth` call (from 1) of `step` fails with `cause` and a text naming the step.
  void fail(Step step, int nth, platform::Cause cause = platform::Cause::Other) {
    const std::lock_guard<std::mutex> guard(mutex_);
    failures_[{step, nth}] = cause;
  }
  // Just before the `nth` call of `step` reaches the system, `action` runs (on the calling thread).
  void before(Step step, int nth, std::function<void()> action) {
    const std::lock_guard<std::mutex> guard(mutex_);
    actions_[{step, nth}] = std::move(action);
  }
  // The `nth` step of any kind (from 1) is the last the system carries out: every later one throws
  // Death. Closing handles and folders and giving back locks still reach the system (the system does
  // that for a process that dies), silently.
  void dieAfter(int nth) {
    const std::lock_guard<std::mutex> guard(mutex_);
    dieAfter_ = nth;
  }
  // The `nth` step of any kind (from 1) fails with a text naming it (the system is not asked); the
  // run goes on as after any failure, its undo included.
  void failStep(int nth) {
    const std::lock_guard<std::mutex> guard(mutex_);
    failStep_ = nth;
  }
  bool dead() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return dying_;
  }
  // Calls of `step` so far.
  int calls(Step step) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = counts_.find(step);
    return found == counts_.end() ? 0 : found->second;
  }
  // Calls of every step so far.
  int allCalls() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return total_;
  }
  // Only calls made on this thread are counted and acted on (others pass straight through), so a
  // second run started from an action, on a thread of its own, meets no fault meant for the first.
  void onlyThisThread() { owner_ = std::this_thread::get_id(); }
  // The lock step answers that the file system keeps no locks (the handle is still real).
  void refuseLocks() { refuseLocks_ = true; }
  // Every removal of an entry that stands fails (Cause Denied), as on a file system that refuses
  // them; one of an entry that is gone still reaches the system, which says it is missing.
  void refuseRemovals() { refuseRemovals_ = true; }

  platform::Walked openPath(const std::string& path) override {
    if (auto failed = enter(Step::OpenPath, path)) return walked(*failed);
    return real_.openPath(path);
  }
  platform::Walked followLink(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::FollowLink, platform::entryPath(folder, name))) return walked(*failed);
    return real_.followLink(folder, name);
  }
  platform::FolderOpened openFolder(const platform::Folder& parent, const std::string& name) override {
    if (auto failed = enter(Step::OpenFolder, platform::entryPath(parent, name))) {
      platform::FolderOpened result;
      result.error = failed->error;
      result.cause = failed->cause;
      return result;
    }
    return real_.openFolder(parent, name);
  }
  void closeFolder(platform::Folder& folder) override { real_.closeFolder(folder); }
  platform::StatusResult status(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::Status, platform::entryPath(folder, name))) return statusFailed(*failed);
    return real_.status(folder, name);
  }
  platform::StatusResult statusOf(platform::Handle handle, const std::string& path) override {
    if (auto failed = enter(Step::StatusOf, path)) return statusFailed(*failed);
    return real_.statusOf(handle, path);
  }
  platform::ListResult list(const platform::Folder& folder) override {
    if (auto failed = enter(Step::List, folder.path)) return {failed->error, {}};
    return real_.list(folder);
  }
  platform::LinkText readLink(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::ReadLink, platform::entryPath(folder, name))) return {failed->error, {}};
    return real_.readLink(folder, name);
  }
  platform::ProcessUser user() override { return real_.user(); }
  platform::ProcessIdentity processIdentity() override { return real_.processIdentity(); }
  bool processAlive(const platform::ProcessIdentity& process) override {
    // A run this process abandoned (a simulated death) is gone, though its process number lives on.
    if (process.number == real_.processIdentity().number) return false;
    return real_.processAlive(process);
  }
  platform::Opened openForReading(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::OpenForReading, platform::entryPath(folder, name))) return opened(*failed);
    return real_.openForReading(folder, name);
  }
  platform::Opened openForWriting(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::OpenForWriting, platform::entryPath(folder, name))) return opened(*failed);
    return real_.openForWriting(folder, name);
  }
  platform::Opened createFile(const platform::Folder& folder, const std::string& name, unsigned bits) override {
    if (auto failed = enter(Step::CreateFile, platform::entryPath(folder, name))) return opened(*failed);
    return real_.createFile(folder, name, bits);
  }
  platform::Copied copyContent(platform::Handle from, const std::string& fromPath, platform::Handle to,
                               const std::string& toPath, std::uint64_t length,
                               const platform::ChunkHandler& onChunk) override {
    if (auto failed = enter(Step::CopyContent, toPath)) return {failed->error, 0, false};
    return real_.copyContent(from, fromPath, to, toPath, length, onChunk);
  }
  base::Error read(platform::Handle file, const std::string& path, char* buffer, std::size_t size,
                   std::size_t& got) override {
    if (auto failed = enter(Step::Read, path)) return failed->error;
    return real_.read(file, path, buffer, size, got);
  }
  base::Error write(platform::Handle file, const std::string& path, std::string_view data) override {
    if (auto failed = enter(Step::Write, path)) return failed->error;
    return real_.write(file, path, data);
  }
  base::Error written(platform::Handle file, const std::string& path, std::uint64_t length) override {
    if (auto failed = enter(Step::Written, path)) return failed->error;
    return real_.written(file, path, length);
  }
  base::Error carryOver(platform::Handle existing, platform::Handle created, const std::string& path) override {
    if (auto failed = enter(Step::CarryOver, path)) return failed->error;
    return real_.carryOver(existing, created, path);
  }
  base::Error setBits(platform::Handle file, unsigned bits, const std::string& path) override {
    if (auto failed = enter(Step::SetBits, path)) return failed->error;
    return real_.setBits(file, bits, path);
  }
  base::Error setBitsAt(const platform::Folder& folder, const std::string& name, unsigned bits) override {
    if (auto failed = enter(Step::SetBitsAt, platform::entryPath(folder, name))) return failed->error;
    return real_.setBitsAt(folder, name, bits);
  }
  base::Error empty(platform::Handle file, const std::string& path) override {
    if (auto failed = enter(Step::Empty, path)) return failed->error;
    return real_.empty(file, path);
  }
  base::Error close(platform::Handle file, const std::string& path) override {
    // The handle is closed whatever is reported, as a failing close does; a dead run's handles are
    // closed as the system closes them, with nothing counted.
    const base::Error closed = real_.close(file, path);
    if (dead()) return closed;
    if (auto failed = enter(Step::Close, path)) return failed->error;
    return closed;
  }
  platform::Outcome makeFolder(const platform::Folder& folder, const std::string& name, unsigned bits) override {
    if (auto failed = enter(Step::MakeFolder, platform::entryPath(folder, name))) return *failed;
    return real_.makeFolder(folder, name, bits);
  }
  platform::Outcome makeLink(const std::string& text, const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::MakeLink, platform::entryPath(folder, name))) return *failed;
    return real_.makeLink(text, folder, name);
  }
  platform::Outcome rename(const platform::Folder& fromFolder, const std::string& fromName, const platform::Folder& toFolder,
                           const std::string& toName, platform::Replace replace) override {
    if (auto failed = enter(Step::Rename, platform::entryPath(toFolder, toName))) return *failed;
    return real_.rename(fromFolder, fromName, toFolder, toName, replace);
  }
  Replaced replaceFile(const platform::Folder& folder, const std::string& staged, const std::string& destination,
                       const std::string& kept) override {
    if (auto failed = enter(Step::ReplaceFile, platform::entryPath(folder, destination))) {
      return {failed->error, failed->cause, false};
    }
    return real_.replaceFile(folder, staged, destination, kept);
  }
  platform::Outcome remove(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::Remove, platform::entryPath(folder, name))) return *failed;
    if (auto refused = refusedRemoval(folder, name)) return *refused;
    return real_.remove(folder, name);
  }
  platform::Outcome removeFolder(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::RemoveFolder, platform::entryPath(folder, name))) return *failed;
    if (auto refused = refusedRemoval(folder, name)) return *refused;
    return real_.removeFolder(folder, name);
  }
  platform::Outcome removeTree(const platform::Folder& folder, const std::string& name) override {
    if (auto failed = enter(Step::RemoveTree, platform::entryPath(folder, name))) return *failed;
    if (auto refused = refusedRemoval(folder, name)) return *refused;
    return real_.removeTree(folder, name);
  }
  platform::FolderLock lock(const platform::Folder& folder, platform::LockKind kind) override {
    if (auto failed = enter(Step::Lock, folder.path)) return {failed->error, false, false, {}};
    if (refuseLocks_) {
      platform::FolderLock refused;
      refused.unlocked = true;
      refused.handle = reopened(folder);
      return refused;
    }
    return real_.lock(folder, kind);
  }
  void unlock(platform::Handle lock) override { real_.unlock(lock); }
  base::Error flush(const std::vector<platform::Handle>& anchors, const std::string& shown) override {
    if (auto failed = enter(Step::Flush, shown)) return failed->error;
    return real_.flush(anchors, shown);
  }

 private:
  static platform::Walked walked(const platform::Outcome& failed) {
    platform::Walked result;
    result.error = failed.error;
    result.cause = failed.cause;
    return result;
  }
  static platform::StatusResult statusFailed(const platform::Outcome& failed) {
    platform::StatusResult result;
    result.error = failed.error;
    result.missing = failed.cause == platform::Cause::Missing;
    return result;
  }
  // A handle of the folder that locks nothing: a walk's second handle of it, the rest closed.
  platform::Handle reopened(const platform::Folder& folder) {
    platform::Walked walked = real_.followLink(folder, ".");
    if (walked.folders.empty()) return {};
    platform::Folder last = walked.folders.back();
    walked.folders.pop_back();
    for (platform::Folder& each : walked.folders) real_.closeFolder(each);
    return last.handle;
  }
  std::optional<platform::Outcome> refusedRemoval(const platform::Folder& folder, const std::string& name) {
    if (!refuseRemovals_ || real_.status(folder, name).missing) return std::nullopt;
    return platform::Outcome{base::Error::failure("remove " + platform::entryPath(folder, name) + ": refused by the test"),
                             platform::Cause::Denied};
  }
  static platform::Opened opened(const platform::Outcome& failed) {
    platform::Opened result;
    result.error = failed.error;
    result.cause = failed.cause;
    return result;
  }

  // Counts the call, runs the test's action for it, and answers the failure to report, if any.
  std::optional<platform::Outcome> enter(Step step, const std::string& path) {
    if (owner_ != std::thread::id() && owner_ != std::this_thread::get_id()) return std::nullopt;
    std::function<void()> action;
    std::optional<platform::Outcome> failure;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      if (dying_) throw Death{};
      if (++total_ == dieAfter_) dying_ = true;
      const int nth = ++counts_[step];
      if (auto found = actions_.find({step, nth}); found != actions_.end()) action = std::move(found->second);
      if (auto found = failures_.find({step, nth}); found != failures_.end() || total_ == failStep_) {
        failure = platform::Outcome{base::Error::failure("step " + std::to_string(static_cast<int>(step)) + " " + path +
                                                         ": failed by the test"),
                                    found != failures_.end() ? found->second : platform::Cause::Other};
      }
    }
    if (action) action();
    return failure;
  }

  platform::FileSystem& real_;
  mutable std::mutex mutex_;
  std::map<Step, int> counts_;
  std::map<std::pair<Step, int>, platform::Cause> failures_;
  std::map<std::pair<Step, int>, std::function<void()>> actions_;
  std::thread::id owner_;
  int total_ = 0;
  int dieAfter_ = 0;
  int failStep_ = 0;
  bool dying_ = false;
  bool refuseLocks_ = false;
  bool refuseRemovals_ = false;
};

}  // namespace kvn_test
