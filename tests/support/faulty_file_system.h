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
  Status, List, ReadLink, OpenForReading, OpenForWriting, CreateFile, CopyContent, Read, CarryOver, SetBits,
  SetBitsAt, Empty, Close, MakeFolder, MakeLink, Rename, ReplaceFile, Remove, RemoveFolder, RemoveTree,
  ChangeFolderBits, LockFolder, Flush,
};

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
  // Calls of `step` so far.
  int calls(Step step) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = counts_.find(step);
    return found == counts_.end() ? 0 : found->second;
  }
  // Only calls made on this thread are counted and acted on (others pass straight through), so a
  // second run started from an action, on a thread of its own, meets no fault meant for the first.
  void onlyThisThread() { owner_ = std::this_thread::get_id(); }

  platform::StatusResult status(const std::string& path, platform::FollowLinks follow) override {
    if (auto failed = enter(Step::Status, path)) {
      platform::StatusResult result;
      result.error = failed->error;
      result.missing = failed->cause == platform::Cause::Missing;
      return result;
    }
    return real_.status(path, follow);
  }
  platform::ListResult list(const std::string& folder) override {
    if (auto failed = enter(Step::List, folder)) return {failed->error, {}};
    return real_.list(folder);
  }
  platform::LinkText readLink(const std::string& path) override {
    if (auto failed = enter(Step::ReadLink, path)) return {failed->error, {}};
    return real_.readLink(path);
  }
  platform::ProcessUser user() override { return real_.user(); }
  std::uint64_t processNumber() override { return real_.processNumber(); }
  platform::Opened openForReading(const std::string& path) override {
    if (auto failed = enter(Step::OpenForReading, path)) return opened(*failed);
    return real_.openForReading(path);
  }
  platform::Opened openForWriting(const std::string& path) override {
    if (auto failed = enter(Step::OpenForWriting, path)) return opened(*failed);
    return real_.openForWriting(path);
  }
  platform::Opened createFile(const std::string& path, unsigned bits) override {
    if (auto failed = enter(Step::CreateFile, path)) return opened(*failed);
    return real_.createFile(path, bits);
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
  base::Error carryOver(platform::Handle existing, platform::Handle created, const std::string& path) override {
    if (auto failed = enter(Step::CarryOver, path)) return failed->error;
    return real_.carryOver(existing, created, path);
  }
  base::Error setBits(platform::Handle file, unsigned bits, const std::string& path) override {
    if (auto failed = enter(Step::SetBits, path)) return failed->error;
    return real_.setBits(file, bits, path);
  }
  base::Error setBitsAt(const std::string& path, unsigned bits) override {
    if (auto failed = enter(Step::SetBitsAt, path)) return failed->error;
    return real_.setBitsAt(path, bits);
  }
  base::Error empty(platform::Handle file, const std::string& path) override {
    if (auto failed = enter(Step::Empty, path)) return failed->error;
    return real_.empty(file, path);
  }
  base::Error close(platform::Handle file, const std::string& path) override {
    // The handle is closed whatever is reported, as a failing close does.
    const base::Error closed = real_.close(file, path);
    if (auto failed = enter(Step::Close, path)) return failed->error;
    return closed;
  }
  platform::Outcome makeFolder(const std::string& path, unsigned bits) override {
    if (auto failed = enter(Step::MakeFolder, path)) return *failed;
    return real_.makeFolder(path, bits);
  }
  platform::Outcome makeLink(const std::string& text, const std::string& path) override {
    if (auto failed = enter(Step::MakeLink, path)) return *failed;
    return real_.makeLink(text, path);
  }
  platform::Outcome rename(const std::string& from, const std::string& to, platform::Replace replace) override {
    if (auto failed = enter(Step::Rename, to)) return *failed;
    return real_.rename(from, to, replace);
  }
  Replaced replaceFile(const std::string& staged, const std::string& destination, const std::string& kept) override {
    if (auto failed = enter(Step::ReplaceFile, destination)) return {failed->error, failed->cause, false};
    return real_.replaceFile(staged, destination, kept);
  }
  platform::Outcome remove(const std::string& path) override {
    if (auto failed = enter(Step::Remove, path)) return *failed;
    return real_.remove(path);
  }
  platform::Outcome removeFolder(const std::string& path) override {
    if (auto failed = enter(Step::RemoveFolder, path)) return *failed;
    return real_.removeFolder(path);
  }
  platform::Outcome removeTree(const std::string& path) override {
    if (auto failed = enter(Step::RemoveTree, path)) return *failed;
    return real_.removeTree(path);
  }
  base::Error changeFolderBits(const std::string& root, const std::vector<std::string>& steps, unsigned bits,
                               unsigned& previous) override {
    if (auto failed = enter(Step::ChangeFolderBits, root)) return failed->error;
    return real_.changeFolderBits(root, steps, bits, previous);
  }
  platform::FolderLock lockFolder(const std::string& path) override {
    if (auto failed = enter(Step::LockFolder, path)) return {failed->error, false, {}, {}};
    return real_.lockFolder(path);
  }
  void unlock(platform::Handle lock) override { real_.unlock(lock); }
  base::Error flush(const std::vector<std::string>& folders, const std::vector<std::string>& written) override {
    if (auto failed = enter(Step::Flush, folders.empty() ? std::string() : folders.front())) return failed->error;
    return real_.flush(folders, written);
  }

 private:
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
      const int nth = ++counts_[step];
      if (auto found = actions_.find({step, nth}); found != actions_.end()) action = std::move(found->second);
      if (auto found = failures_.find({step, nth}); found != failures_.end()) {
        failure = platform::Outcome{base::Error::failure("step " + std::to_string(static_cast<int>(step)) + " " + path +
                                                         ": failed by the test"),
                                    found->second};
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
};

}  // namespace kvn_test
