#pragma once

// Runs a program to its end with a given current folder and standard input, collecting its
// standard output, standard error and exit status (process_runner_posix.cpp, and
// process_runner_windows.cpp for the cross build run under Wine). A program that outlives its time
// limit is killed and reported, so a test never hangs. Texts are UTF-8 on both systems. On POSIX the
// program runs in a session of its own, without a controlling terminal, so it can never reach the
// terminal of the person running the tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvn_test {

struct ProcessResult {
  int status = -1;  // the exit status; -1 when it ended by a signal or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string folder = ".";                  // current folder of the program
  std::optional<std::string> input;          // fed to standard input, then end of input; none: /dev/null
  std::optional<std::string> programName;    // argv[0]; the program path when not given
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  // POSIX only: the program's file-size limit (RLIMIT_FSIZE) in bytes, and a standard output that
  // is a pipe nobody reads (its read end closed).
  std::optional<std::uint64_t> fileSizeLimit;
  // POSIX only: the program's limit of open files (RLIMIT_NOFILE).
  std::optional<std::uint64_t> openFilesLimit;
  bool closedOutput = false;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace kvn_test
