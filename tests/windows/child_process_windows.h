#pragma once

// A program run beside a test, talked to while it runs: its standard output and error come on one
// pipe the test reads as it comes, its standard input is a pipe the test writes. A test waits for
// what the program says (never for time); a program still running when the test ends is killed.
// Windows-only test helper.

#include <windows.h>

#include <string>
#include <vector>

namespace kvn_test {

class ChildProcess {
 public:
  // Starts `program` with `arguments` in the folder `folder` (empty: the test's own).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  unsigned long id() const { return id_; }
  // Reads what the program says until `text` has come (true) or it closed its output (false).
  bool await(const std::string& text);
  // Writes `text` to the program's standard input.
  void type(const std::string& text);
  // Reads to the end of the output, then waits for the program to end: its exit status.
  unsigned long wait();
  // Ends the program at once, as Task Manager's "End task" or taskkill /F does.
  void kill();

  std::string output;  // everything read so far, standard output and error as they came

 private:
  HANDLE process_ = nullptr;
  unsigned long id_ = 0;
  HANDLE output_ = nullptr;
  HANDLE input_ = nullptr;
  bool ended_ = false;
};

// The folder of this test program: helper programs are built beside it.
std::string testProgramFolder();

}  // namespace kvn_test
