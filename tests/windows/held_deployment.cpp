// An unattended deployment through the tool's own start-up, over the system's file-system steps with a
// stop just before the Nth call of one step:
//
//   held_deployment <step> <n> <tool> <target>
//
// <tool> is the path the deployment takes as its own executable's (the payload and the log are beside
// it). When the deployment comes to the step it writes "held" and a line end to standard output, and
// goes on once a line (or the end of input) arrives on standard input. Exit status: the tool's; 2 for
// a bad command line.

#include <cstdlib>
#include <map>
#include <string>

#include "install/deployment.tool/util_command.h"
#include "install/deployment.tool/util_deployer.h"
#include "standard_io_windows.h"
#include "support/faulty_file_system.h"

using kvn_test::awaitLine;
using kvn_test::say;
using kvn_test::Step;

int main(int argc, char** argv) {
  const std::map<std::string, Step> steps = {
      {"CreateFile", Step::CreateFile}, {"ReplaceFile", Step::ReplaceFile}, {"Rename", Step::Rename},
      {"SetBits", Step::SetBits}, {"Remove", Step::Remove}, {"Flush", Step::Flush},
  };
  const auto step = argc == 5 ? steps.find(argv[1]) : steps.end();
  const int nth = argc == 5 ? std::atoi(argv[2]) : 0;
  if (step == steps.end() || nth < 1) {
    say("usage: held_deployment CreateFile|ReplaceFile|Rename|SetBits|Remove|Flush <n> <tool> <target>\n");
    return 2;
  }
  kvn::setExecutablePath(argv[3]);
  kvn_test::FaultyFileSystem files;
  files.before(step->second, nth, [] {
    say("held\n");
    awaitLine();
  });
  kvn::setFileSystem(&files);
  return kvn::startUp({argv[3], "-edition", "unicode", "-target", argv[4]}, [] { return 99; });
}
