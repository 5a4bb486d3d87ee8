// What it costs on Windows to make a deployment durable: the copy of a payload into a fresh folder
// with and without the flushes, run after run, and a flush of the whole volume alone.
//
//   flush_bench_windows <payload folder> <scratch folder> [runs]
//
// Prints the median of each and what the flushes add per file written. The copy is the tool's own
// transaction over the system's file-system steps; the target is <scratch folder>\target, made anew
// for every run. Prints figures only: nothing is judged here.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/wide_text_windows.h"
#include "transaction/tree_copy.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// One copy into a fresh target; its time in milliseconds, or a negative number when it failed.
double timeCopy(const std::string& payload, const std::string& target, bool durable, std::size_t& files) {
  platform::FileSystem& system = platform::systemFileSystem();
  if (system.status(target, platform::FollowLinks::No).error.ok()) system.removeTree(target);
  transaction::CopyOptions options;
  options.durable = durable;
  options.onProgress = [&](const transaction::CopyProgress& progress) { files = progress.filesTotal; };
  const auto start = Clock::now();
  const base::Error copied = transaction::copyTree(system, payload, target, options);
  const auto took = Clock::now() - start;
  if (copied.failed()) {
    std::fprintf(stderr, "copy failed: %s\n", copied.message().c_str());
    return -1;
  }
  return milliseconds(took);
}

// The volume holding `folder` flushed once, as "\\.\X:"; the time, or why it cannot be.
std::string timeVolumeFlush(const std::string& folder) {
  wchar_t volume[MAX_PATH + 1] = {};
  const std::wstring wide = platform::windows::toWide(folder);
  if (!GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1)) return "no volume path (error " + std::to_string(GetLastError()) + ")";
  std::wstring device = L"\\\\.\\" + std::wstring(volume);
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  HANDLE handle = CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "cannot be opened (error " + std::to_string(GetLastError()) + ")";
  const auto start = Clock::now();
  const bool flushed = FlushFileBuffers(handle);
  const DWORD code = GetLastError();
  const auto took = Clock::now() - start;
  CloseHandle(handle);
  if (!flushed) return "refused (error " + std::to_string(code) + ")";
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.1f ms", milliseconds(took));
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: flush_bench_windows <payload folder> <scratch folder> [runs]\n");
    return 2;
  }
  const std::string payload = argv[1];
  const std::string target = std::string(argv[2]) + "\\target";
  const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;
  std::vector<double> plain, durable;
  std::size_t files = 0;
  for (int run = 0; run < runs; ++run) {
    // Each pair in the other order than the last, so a drift of the machine's speed falls on both.
    for (const bool flushed : run % 2 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
      const double took = timeCopy(payload, target, flushed, files);
      if (took < 0) return 1;
      (flushed ? durable : plain).push_back(took);
    }
  }
  platform::systemFileSystem().removeTree(target);
  const double without = median(plain), with = median(durable);
  std::printf("files written: %zu, runs: %d\n", files, runs);
  std::printf("copy without flushing: %.0f ms (median)\n", without);
  std::printf("copy, flushed:         %.0f ms (median)\n", with);
  std::printf("the flushes add:       %.0f ms, %.2f ms a file\n", with - without,
              files > 0 ? (with - without) / static_cast<double>(files) : 0.0);
  std::printf("one flush of the volume: %s\n", timeVolumeFlush(argv[2]).c_str());
  return 0;
}
